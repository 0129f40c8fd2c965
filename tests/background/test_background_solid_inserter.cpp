#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <background/background_solid_inserter.hpp>
#include <background/background_solid_inserter_impl.hpp>

#include <tests/background/background_fixtures.hpp>
#include <tests/background/inserter_checks.hpp>
#include <tests/common/cutter/solid_cut_helpers.hpp>
#include <tests/support/solid_checks.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace
{
    using namespace orvane;
    using internal::BackgroundSolidInserter;
    using Inserter = BackgroundSolidInserter::Impl;
    using Point3D = Point< 3 >;

    std::unique_ptr< EdgedCurve< 3 > > segment_curve(
        const Point3D& from, const Point3D& to )
    {
        auto curve = EdgedCurve< 3 >::create();
        auto builder = EdgedCurveBuilder< 3 >::create( *curve );
        builder->create_point( from );
        builder->create_point( to );
        builder->create_edge( 0, 1 );
        return curve;
    }

    bool holds( const CompactList< MeshEdge >& records, const MeshEdge& record )
    {
        return std::find( records.begin(), records.end(), record ) != records.end();
    }

    /// Every consecutive pair of the chain is an edge of a live tetrahedron.
    ::testing::AssertionResult is_edge_chain(
        const TetrahedralSolid< 3 >& solid, const internal::VertexChain& chain )
    {
        for( std::size_t i = 1; i < chain.size(); i++ )
        {
            if( solid.polyhedra_around_edge( { chain[i - 1], chain[i] } ).empty() )
            {
                return ::testing::AssertionFailure()
                       << "no edge between " << chain[i - 1] << " and " << chain[i];
            }
        }
        return ::testing::AssertionSuccess();
    }

    test::SolidCheckOptions live_only()
    {
        test::SolidCheckOptions options;
        options.skip_inactive = true;
        return options;
    }

    TEST( BackgroundSolidInserter, SkinCopiesEveryBorderFacetAndLeavesNoRecord )
    {
        auto solid = test::background_grid( 2, 2, 2 );
        auto inserter = std::make_unique< Inserter >( *solid );
        const auto skin_id = inserter->skin_id();
        // 6 faces of 2 x 2 squares of two triangles.
        EXPECT_EQ( inserter->skin().nb_polygons(), 48 );
        for( index_t t = 0; t < inserter->skin().nb_polygons(); t++ )
        {
            const auto facets = inserter->skin_border_facets( t );
            ASSERT_EQ( facets.size(), 1 );
            for( local_index_t corner = 0; corner < 3; corner++ )
            {
                EXPECT_TRUE( solid->point( inserter->skin_vertex( t, corner ) )
                        == inserter->skin().point(
                            inserter->skin().polygon_vertex( { t, corner } ) ) );
            }
        }
        // An edge through the border splits border facets, whose pieces
        // carry the skin's record too.
        const auto curve =
            segment_curve( Point3D{ { 0.3, 0.6, -1 } }, Point3D{ { 0.7, 1.2, 1.5 } } );
        const auto insertion = inserter->insert_curve_edge( *curve, 0, { 0, 1 } );
        ASSERT_EQ( insertion.crossings.size(), 3 );
        ASSERT_TRUE( insertion.crossings[1].vertex );
        EXPECT_EQ( insertion.outside, ( std::vector< std::uint32_t >{ 1, 0 } ) );
        const auto on_skin = insertion.crossings[1].vertex.value();
        EXPECT_FALSE( solid->vertex_init_facet_ids( on_skin ).empty() );
        inserter->compact();
        inserter.reset();
        for( index_t facet = 0; facet < solid->facets().nb_facets(); facet++ )
        {
            for( const auto& record : solid->init_facet_ids( facet ) )
            {
                EXPECT_NE( record.mesh_id, skin_id ) << "facet " << facet;
            }
        }
        for( index_t vertex = 0; vertex < solid->nb_vertices(); vertex++ )
        {
            for( const auto& record : solid->vertex_init_facet_ids( vertex ) )
            {
                EXPECT_NE( record.mesh_id, skin_id ) << "vertex " << vertex;
            }
        }
    }

    TEST( BackgroundSolidInserter, SkinCornersFollowMergesAndCompaction )
    {
        auto solid = test::background_grid( 2, 2, 2 );
        Inserter inserter{ *solid };
        // Vertex 1 (1, 0, 0) is merged into vertex 0 (0, 0, 0), then the
        // compaction renumbers every later vertex.
        const auto merged_point = solid->point( 1 );
        const auto kept_point = solid->point( 0 );
        (void) inserter.modifier().collapse_edge(
            solid->edges().edge_from_vertices( { 0, 1 } ).value(), kept_point );
        inserter.compact();
        const auto& skin = inserter.skin();
        for( index_t t = 0; t < skin.nb_polygons(); t++ )
        {
            for( local_index_t corner = 0; corner < 3; corner++ )
            {
                const auto vertex = inserter.skin_vertex( t, corner );
                ASSERT_LT( vertex, solid->nb_vertices() );
                EXPECT_FALSE( solid->is_vertex_isolated( vertex ) );
                const auto& point =
                    skin.point( skin.polygon_vertex( { t, corner } ) );
                EXPECT_TRUE( solid->point( vertex )
                             == ( point == merged_point ? kept_point : point ) );
            }
        }
    }

    TEST( BackgroundSolidInserter, RollBackGivesBackTheMergesOfItsCheckpoint )
    {
        // Merges made before a checkpoint stay after a roll-back to it and
        // later ones go, however often the state is given back; a
        // checkpoint taken after a roll-back holds the merges made since.
        auto solid = test::background_grid( 2, 2, 2 );
        Inserter inserter{ *solid };
        auto& modifier = inserter.modifier();
        // Each merge moves a vertex next to a corner of the grid onto it.
        const auto merge = [&]( index_t vertex, index_t into ) {
            return modifier
                .collapse_edge(
                    solid->edges().edge_from_vertices( { vertex, into } ).value(),
                    solid->point( into ) )
                .new_vertex;
        };
        const auto live_tetrahedra = [&] {
            std::vector< std::array< index_t, 4 > > tetrahedra;
            for( index_t t = 0; t < solid->nb_polyhedra(); t++ )
            {
                if( modifier.is_polyhedron_active( t ) )
                {
                    const auto vertices = solid->polyhedron_vertices( t );
                    std::array< index_t, 4 > sorted{ vertices[0], vertices[1],
                        vertices[2], vertices[3] };
                    std::sort( sorted.begin(), sorted.end() );
                    tetrahedra.push_back( sorted );
                }
            }
            std::sort( tetrahedra.begin(), tetrahedra.end() );
            return tetrahedra;
        };
        inserter.save_checkpoint();
        const auto first = merge( 1, 0 );
        inserter.save_checkpoint();
        const auto at_first = live_tetrahedra();
        static_cast< void >( merge( 25, 26 ) );
        for( index_t round = 0; round < 2; round++ )
        {
            inserter.restore_checkpoint();
            EXPECT_EQ( live_tetrahedra(), at_first );
            EXPECT_EQ( modifier.updated_vertex( 0 ), first );
            EXPECT_EQ( modifier.updated_vertex( 1 ), first );
            EXPECT_EQ( modifier.updated_vertex( 25 ), 25 );
        }
        const auto second = merge( 25, 26 );
        inserter.save_checkpoint();
        const auto at_second = live_tetrahedra();
        static_cast< void >( merge( 19, 18 ) );
        inserter.restore_checkpoint();
        EXPECT_EQ( live_tetrahedra(), at_second );
        EXPECT_EQ( modifier.updated_vertex( 1 ), first );
        EXPECT_EQ( modifier.updated_vertex( 26 ), second );
        EXPECT_EQ( modifier.updated_vertex( 19 ), 19 );
    }

    TEST( BackgroundSolidInserter, CutEdgeOnAnExistingEdgeEditsNothing )
    {
        auto solid = test::background_grid( 2, 2, 2 );
        Inserter inserter{ *solid };
        const auto nb_tetrahedra = solid->nb_polyhedra();
        const auto nb_vertices = solid->nb_vertices();
        auto context = inserter.make_edit_context();
        EXPECT_EQ( inserter.cut_edge( { 0, 1 }, 0, *context ),
            ( internal::VertexChain{ 0, 1 } ) );
        EXPECT_EQ( solid->nb_polyhedra(), nb_tetrahedra );
        EXPECT_EQ( solid->nb_vertices(), nb_vertices );
    }

    TEST( BackgroundSolidInserter, CutEdgeAcrossTetrahedraMakesAnEdgeChain )
    {
        auto solid = test::background_grid( 2, 2, 2 );
        Inserter inserter{ *solid };
        auto context = inserter.make_edit_context();
        // From corner (0, 0, 0) to (2, 1, 2): crosses facets and edges.
        const auto chain = inserter.cut_edge( { 0, 23 }, 0, *context );
        ASSERT_GE( chain.size(), 3 );
        EXPECT_EQ( chain.front(), 0 );
        EXPECT_EQ( chain.back(), 23 );
        EXPECT_TRUE( is_edge_chain( *solid, chain ) );
        EXPECT_TRUE( test::is_valid_tetrahedral_solid( *solid, live_only() ) );
    }

    TEST( BackgroundSolidInserter, CutEdgeOutsideTheSolidFailsTheElement )
    {
        // An L of three cells: the segment from (2, 1, 0) to (1, 2, 0) runs
        // through the missing corner cell.
        const auto grid = test::grid_tetrahedral_solid( 2, 2, 1 );
        std::vector< Point3D > points;
        for( index_t v = 0; v < grid->nb_vertices(); v++ )
        {
            points.push_back( grid->point( v ) );
        }
        std::vector< std::array< index_t, 4 > > tetrahedra;
        for( index_t t = 0; t < grid->nb_polyhedra(); t++ )
        {
            const auto centre = grid->polyhedron_barycenter( t );
            if( centre.value( 0 ) > 1 && centre.value( 1 ) > 1 )
            {
                continue;
            }
            const auto vertices = grid->polyhedron_vertices( t );
            tetrahedra.push_back(
                { vertices[0], vertices[1], vertices[2], vertices[3] } );
        }
        auto solid = test::background_from(
            test::create_tetrahedral_solid( points, tetrahedra ) );
        Inserter inserter{ *solid };
        auto context = inserter.make_edit_context();
        EXPECT_THROW(
            (void) inserter.cut_edge( { 5, 7 }, 0, *context ), OpenOrvaneException );
    }

    TEST( BackgroundSolidInserter, SimplifyVertexChainDropsLoopsAndIsolatedVertices )
    {
        auto solid = test::background_grid( 1, 1, 1 );
        Inserter inserter{ *solid };
        const auto isolated = inserter.builder().create_point( Point3D{ { 5, 5, 5 } } );
        const struct
        {
            internal::VertexChain chain;
            internal::VertexChain expected;
        } cases[] = {
            { { 0, 1, 2, 0, 3 }, { 0, 3 } },
            { { 0, 1, 0 }, { 0 } },
            { { 0, 1, 2, 1, 3 }, { 0, 1, 3 } },
            { { 0, isolated, 2 }, { 0, 2 } },
            { { 0, 1, 2, 3 }, { 0, 1, 2, 3 } },
            { {}, {} },
        };
        for( const auto& test_case : cases )
        {
            auto chain = test_case.chain;
            inserter.simplify_vertex_chain( chain );
            EXPECT_EQ( chain, test_case.expected );
        }
    }

    TEST( BackgroundSolidInserter, FailedPathCutIsRecoveredIntoAnEdgeChain )
    {
        struct Case
        {
            const char* name;
            std::vector< SolidCut > ( *cuts )( const TetrahedralSolid< 3 >& );
        };
        const Case cases[] = {
            // Corners 0 and 7 of the cube of five share no edge: the gap is
            // cut again along the segment.
            { "vertices without edge",
                []( const TetrahedralSolid< 3 >& solid ) {
                    return std::vector< SolidCut >{ test::vertex_cut( solid, 0 ),
                        test::vertex_cut( solid, 7 ) };
                } },
            // A facet cut on the edge of its facet would make flat
            // tetrahedra: the cutter refuses it and leaves it pending.
            { "refused facet cut",
                []( const TetrahedralSolid< 3 >& solid ) {
                    const PolyhedronFacet outer{ 1, 1 };
                    const auto triangle = solid.triangle( outer );
                    const auto& corners = triangle.vertices();
                    const auto on_edge = ( corners[0] + corners[1] ) * 0.5;
                    return std::vector< SolidCut >{ test::vertex_cut( solid, 0 ),
                        test::facet_cut(
                            { 0, 0 }, Point3D{ { 1. / 3, 1. / 3, 1. / 3 } } ),
                        test::facet_cut( outer, on_edge ),
                        test::vertex_cut( solid, 7 ) };
                } },
        };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            auto solid = test::background_from( test::cube_of_five_tetrahedra() );
            Inserter inserter{ *solid };
            auto context = inserter.make_edit_context();
            const auto chain = inserter.cut_along_cuts(
                test_case.cuts( *solid ), 0, *context );
            ASSERT_GE( chain.size(), 2 );
            EXPECT_EQ( chain.front(), inserter.modifier().updated_vertex( 0 ) );
            EXPECT_EQ( chain.back(), inserter.modifier().updated_vertex( 7 ) );
            EXPECT_TRUE( is_edge_chain( *solid, chain ) );
        }
    }

    TEST( BackgroundSolidInserter, GapCutsStopAtTheirNestingBound )
    {
        auto solid = test::background_from( test::cube_of_five_tetrahedra() );
        Inserter inserter{ *solid };
        inserter.set_max_cut_recovery_depth( 0 );
        auto context = inserter.make_edit_context();
        const std::vector< SolidCut > cuts{ test::vertex_cut( *solid, 0 ),
            test::vertex_cut( *solid, 7 ) };
        EXPECT_THROW( (void) inserter.cut_along_cuts( cuts, 0, *context ),
            OpenOrvaneException );
    }

    TEST( BackgroundSolidInserter, EdgeEndsNearAVertexReuseIt )
    {
        // Grid vertex 13 is (1, 1, 1), vertex 14 is (2, 1, 1): an axis edge.
        for( const auto offset : { 0., 5e-7 } )
        {
            SCOPED_TRACE( offset );
            auto solid = test::background_grid( 2, 2, 2 );
            Inserter inserter{ *solid };
            const auto nb_vertices = solid->nb_vertices();
            const auto nb_tetrahedra = solid->nb_polyhedra();
            const auto curve = segment_curve(
                Point3D{ { 1 + offset, 1, 1 } }, Point3D{ { 2, 1, 1 - offset } } );
            const auto insertion = inserter.insert_curve_edge( *curve, 0, { 0, 1 } );
            ASSERT_EQ( insertion.crossings.size(), 2 );
            EXPECT_EQ( insertion.crossings[0].vertex, 13 );
            EXPECT_EQ( insertion.crossings[1].vertex, 14 );
            EXPECT_EQ( insertion.outside, ( std::vector< std::uint32_t >{ 0 } ) );
            EXPECT_EQ( solid->nb_vertices(), nb_vertices );
            EXPECT_EQ( solid->nb_polyhedra(), nb_tetrahedra );
            const MeshEdge record{ curve->id(), 0 };
            const auto edge = solid->edges().edge_from_vertices( { 13, 14 } ).value();
            EXPECT_TRUE( holds( solid->init_edge_ids( edge ), record ) );
            EXPECT_EQ( solid->init_vertex_ids( 13 ),
                ( std::vector< MeshVertex >{ { curve->id(), 0 } } ) );
        }
    }

    TEST( BackgroundSolidInserter, EdgeAlongAnInsertedEdgeOnlyAddsRecords )
    {
        auto solid = test::background_grid( 2, 2, 2 );
        BackgroundSolidInserter inserter{ *solid };
        const Point3D from{ { 0.3, 0.4, 0.5 } };
        const Point3D to{ { 1.6, 1.5, 1.4 } };
        const auto first = segment_curve( from, to );
        inserter.insert_curve( *first, std::vector< index_t >{ 0 } );
        const auto nb_vertices = solid->nb_vertices();
        const auto nb_tetrahedra = solid->nb_polyhedra();
        const auto second = segment_curve( from, to );
        inserter.insert_curve( *second, std::vector< index_t >{ 0 } );
        EXPECT_EQ( solid->nb_vertices(), nb_vertices );
        EXPECT_EQ( solid->nb_polyhedra(), nb_tetrahedra );
        const MeshEdge first_record{ first->id(), 0 };
        const MeshEdge second_record{ second->id(), 0 };
        index_t nb_carrying{ 0 };
        for( index_t edge = 0; edge < solid->edges().nb_edges(); edge++ )
        {
            const auto& records = solid->init_edge_ids( edge );
            EXPECT_EQ( holds( records, first_record ), holds( records, second_record ) )
                << "edge " << edge;
            nb_carrying += holds( records, first_record ) ? 1 : 0;
        }
        EXPECT_GE( nb_carrying, 2 );
    }

    /// The live vertices of the solid whose "init_vertex_id" lists hold
    /// the record.
    std::vector< index_t > vertices_holding(
        const internal::BackgroundSolid& solid, const MeshVertex& record )
    {
        std::vector< index_t > vertices;
        for( index_t vertex = 0; vertex < solid.nb_vertices(); vertex++ )
        {
            const auto& records = solid.init_vertex_ids( vertex );
            if( !solid.is_vertex_isolated( vertex )
                && std::find( records.begin(), records.end(), record ) != records.end() )
            {
                vertices.push_back( vertex );
            }
        }
        return vertices;
    }

    /// The flat triangle at z = 0.55 that the corner tests insert first.
    std::unique_ptr< TriangulatedSurface< 3 > > flat_lower_triangle()
    {
        return test::create_triangulated_surface< 3 >(
            { Point3D{ { 0.3, 0.3, 0.55 } }, Point3D{ { 1.6, 0.3, 0.55 } },
                Point3D{ { 0.95, 1.6, 0.55 } } },
            { { 0, 1, 2 } } );
    }

    /// Checks where the solid holds an input vertex of a surface inserted
    /// over flat_lower_triangle: on that triangle (z = 0.55) at most 5e-6
    /// from the input point when `on_lower`, at the input point otherwise.
    void expect_on_lower_or_kept( const internal::BackgroundSolid& solid,
        const MeshVertex& record,
        const Point3D& input,
        bool on_lower )
    {
        const auto held = vertices_holding( solid, record );
        ASSERT_EQ( held.size(), 1 );
        const auto& point = solid.point( held.front() );
        if( on_lower )
        {
            EXPECT_NEAR( point.value( 2 ), 0.55, 1e-12 );
            EXPECT_LE( point_point_distance( point, input ), 5e-6 );
        }
        else
        {
            EXPECT_EQ( point, input );
        }
    }

    /// The vertices of the solid whose "init_edge_id" lists hold both
    /// records.
    std::vector< index_t > vertices_on_both( const internal::BackgroundSolid& solid,
        const MeshEdge& first,
        const MeshEdge& second )
    {
        std::vector< index_t > vertices;
        for( index_t vertex = 0; vertex < solid.nb_vertices(); vertex++ )
        {
            if( !solid.is_vertex_isolated( vertex )
                && holds( solid.vertex_init_edge_ids( vertex ), first )
                && holds( solid.vertex_init_edge_ids( vertex ), second ) )
            {
                vertices.push_back( vertex );
            }
        }
        return vertices;
    }

    TEST( BackgroundSolidInserter, EdgePassingNearAnInsertedEdgeSharesAVertexWithIt )
    {
        // Two curve edges crossing in plane view, the second a small
        // height above the first where they cross: within 1e-6 the two
        // meet at a vertex on the first one; farther apart they stay
        // apart.
        struct Case
        {
            const char* name;
            double height;
            bool shared;
        };
        const Case cases[] = {
            { "crossing", 0, true },
            { "passing 4.5e-7 above", 4.5e-7, true },
            { "passing 9e-7 below", -9e-7, true },
            { "passing 3e-6 above", 3e-6, false },
        };
        const Point3D first_from{ { 0.3, 0.4, 0.55 } };
        const Point3D first_to{ { 1.6, 1.45, 0.55 } };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            auto solid = test::background_grid( 2, 2, 2 );
            BackgroundSolidInserter inserter{ *solid };
            const auto first = segment_curve( first_from, first_to );
            inserter.insert_curve( *first, std::vector< index_t >{ 0 } );
            // The second edge crosses the first one's plan at its middle,
            // (0.95, 0.925), rising through the height there.
            const auto second = segment_curve(
                Point3D{ { 1.35, 0.35, 0.55 + test_case.height - 0.2 } },
                Point3D{ { 0.55, 1.5, 0.55 + test_case.height + 0.2 } } );
            inserter.insert_curve( *second, std::vector< index_t >{ 0 } );
            const auto shared = vertices_on_both(
                *solid, MeshEdge{ first->id(), 0 }, MeshEdge{ second->id(), 0 } );
            if( !test_case.shared )
            {
                EXPECT_TRUE( shared.empty() );
                continue;
            }
            ASSERT_EQ( shared.size(), 1 );
            const auto& point = solid->point( shared.front() );
            // The first edge keeps its line; the second bends through it.
            EXPECT_LE( std::get< 0 >( point_segment_distance(
                           point, Segment< 3 >{ first_from, first_to } ) ),
                1e-12 );
            EXPECT_NEAR( point.value( 0 ), 0.95, 1e-6 );
            EXPECT_NEAR( point.value( 1 ), 0.925, 1e-6 );
            EXPECT_TRUE( test::is_valid_tetrahedral_solid( *solid, live_only() ) );
        }
    }

    TEST( BackgroundSolidInserter, EdgeCrossingASurfaceNearItsEndBendsOnlyOntoInputVertices )
    {
        // A flat horizon at z = 0.55 made of three triangles around its
        // input vertex H, and a rising curve edge that crosses it at P, 1.2e-6
        // from H and 7.7e-7 from the edge's line. The other vertices near a
        // crossing a few 1e-6 from the edge's end are left to the straight
        // cut, but an input vertex of the other mesh there is still shared:
        // cut straight, the edge's end 1.6e-6 below the horizon and P 1.2e-6
        // from H left tetrahedra the repairs gave up on. Far from the end,
        // the edge bends through H as anywhere.
        struct Case
        {
            const char* name;
            double depth;
        };
        const Case cases[] = {
            { "end 1.6e-6 below the horizon", 1.6e-6 },
            { "end 0.1 below the horizon", 0.1 },
        };
        // The edge rises in the xz plane at 40 degrees.
        const Vector< 3 > direction{ { std::cos( 0.698132 ), 0, std::sin( 0.698132 ) } };
        const Point3D crossing{ { 0.95, 0.95, 0.55 } };
        const Point3D h{ { 0.95 - 1.2e-6, 0.95, 0.55 } };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            auto solid = test::background_grid( 2, 2, 2 );
            BackgroundSolidInserter inserter{ *solid };
            const auto horizon = test::create_triangulated_surface< 3 >(
                { h, Point3D{ { 0.3, 0.3, 0.55 } }, Point3D{ { 1.6, 0.4, 0.55 } },
                    Point3D{ { 0.9, 1.6, 0.55 } } },
                { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 1 } } );
            inserter.insert_surface( *horizon, std::vector< index_t >{ 0, 1, 2 } );
            const auto fault = segment_curve(
                crossing - direction * ( test_case.depth / direction.value( 2 ) ),
                crossing + direction * ( 0.3 / direction.value( 2 ) ) );
            ASSERT_NO_THROW( inserter.insert_curve( *fault, std::vector< index_t >{ 0 } ) );
            const MeshEdge record{ fault->id(), 0 };
            std::vector< index_t > on_horizon;
            for( index_t vertex = 0; vertex < solid->nb_vertices(); vertex++ )
            {
                if( !solid->is_vertex_isolated( vertex )
                    && holds( solid->vertex_init_edge_ids( vertex ), record )
                    && !solid->vertex_init_facet_ids( vertex ).empty() )
                {
                    on_horizon.push_back( vertex );
                }
            }
            // The edge meets the horizon once, at H.
            ASSERT_EQ( on_horizon.size(), 1 );
            EXPECT_EQ( solid->init_vertex_ids( on_horizon.front() ),
                ( std::vector< MeshVertex >{ { horizon->id(), 0 } } ) );
            EXPECT_EQ( solid->point( on_horizon.front() ), h );
            EXPECT_TRUE( test::is_valid_tetrahedral_solid( *solid, live_only() ) );
        }
    }

    TEST( BackgroundSolidInserter, TriangleJustOverAnInsertedVertexGoesThroughIt )
    {
        // A lower sheet's triangle ending at corner P = (0.95, 0.95, 0.55);
        // an upper triangle rising from a corner on the lower sheet to two
        // corners beyond its border, passing the given height over P, more
        // than 1e-6 from its own sides there. Within 1e-6, P moves onto the
        // upper triangle's plane and the cut goes through it, rather than
        // a fraction of 1e-6 beside an input vertex that the repairs must
        // then join to the cut (in close sheets seed 76 they gave up on
        // every such triangle, pass after pass). Farther, P stays where it
        // is.
        struct Case
        {
            const char* name;
            double height;
            bool on_upper;
        };
        const Case cases[] = {
            { "9e-7 over the vertex", 9e-7, true },
            { "4e-7 over the vertex", 4e-7, true },
            { "3e-6 over the vertex", 3e-6, false },
        };
        const Point3D corner{ { 0.95, 0.95, 0.55 } };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            auto solid = test::background_grid( 2, 2, 2 );
            BackgroundSolidInserter inserter{ *solid };
            const auto lower = test::create_triangulated_surface< 3 >(
                { Point3D{ { 0.3, 0.3, 0.55 } }, Point3D{ { 1.6, 0.3, 0.55 } }, corner },
                { { 0, 1, 2 } } );
            inserter.insert_surface( *lower, std::vector< index_t >{ 0 } );
            // The plane rises from z = 0.55 at y = 0.6 to the height over P
            // at y = 0.95.
            const auto far = 0.55 + test_case.height * 0.4 / 0.35;
            const auto upper = test::create_triangulated_surface< 3 >(
                { Point3D{ { 0.95, 0.6, 0.55 } }, Point3D{ { 1.4, 1.0, far } },
                    Point3D{ { 0.5, 1.0, far } } },
                { { 0, 1, 2 } } );
            const Triangle< 3 > upper_triangle{ upper->point( 0 ), upper->point( 1 ),
                upper->point( 2 ) };
            ASSERT_NO_THROW(
                inserter.insert_surface( *upper, std::vector< index_t >{ 0 } ) );
            const auto corner_vertices = vertices_holding( *solid, MeshVertex{ lower->id(), 2 } );
            ASSERT_EQ( corner_vertices.size(), 1 );
            const auto vertex = corner_vertices.front();
            const auto& facets = solid->vertex_init_facet_ids( vertex );
            const auto on_upper = std::find( facets.begin(), facets.end(),
                                      MeshPolygon{ upper->id(), 0 } )
                                  != facets.end();
            EXPECT_EQ( on_upper, test_case.on_upper );
            const auto distance = std::get< 0 >(
                point_triangle_distance( solid->point( vertex ), upper_triangle ) );
            if( test_case.on_upper )
            {
                EXPECT_LE( distance, 1e-12 );
                EXPECT_LE( point_point_distance( solid->point( vertex ), corner ), 1e-6 );
            }
            else
            {
                EXPECT_EQ( solid->point( vertex ), corner );
            }
            EXPECT_TRUE( test::is_valid_tetrahedral_solid( *solid, live_only() ) );
        }
    }

    /// Every case of the table, with the upper surface inserted second,
    /// then first.
    template < typename Case, std::size_t size >
    std::vector< std::pair< Case, bool > > insertion_orders( const Case ( &cases )[size] )
    {
        std::vector< std::pair< Case, bool > > result;
        for( const bool upper_first : { false, true } )
        {
            for( const auto& test_case : cases )
            {
                result.emplace_back( test_case, upper_first );
            }
        }
        return result;
    }

    void insert_in_order( BackgroundSolidInserter& inserter,
        const TriangulatedSurface< 3 >& lower,
        const TriangulatedSurface< 3 >& upper,
        bool upper_first )
    {
        for( const auto* surface : upper_first ? std::array{ &upper, &lower }
                                               : std::array{ &lower, &upper } )
        {
            inserter.insert_surface( *surface, std::vector< index_t >{ 0 } );
        }
    }

    /// Inserts a flat lower triangle at z = 0.55 and an upper one whose
    /// corner C stands `height` off the lower one's inside and whose plane
    /// slopes by `slope` from C, towards the lower triangle (`crossing`) or
    /// away from it, in the given order; expects C on the lower triangle or
    /// kept where it is, and the solid valid.
    void check_sloped_corner(
        double height, double slope, bool crossing, bool upper_first, bool on_lower )
    {
        auto solid = test::background_grid( 2, 2, 2 );
        BackgroundSolidInserter inserter{ *solid };
        const auto lower = flat_lower_triangle();
        const Point3D corner{ { 0.95, 0.95, 0.55 + height } };
        const auto towards = ( height > 0 ) == crossing ? -1. : 1.;
        const auto far = corner.value( 2 ) + towards * slope * 0.5;
        const auto upper = test::create_triangulated_surface< 3 >(
            { corner, Point3D{ { 1.3, 1.45, far } }, Point3D{ { 0.6, 1.45, far } } },
            { { 0, 1, 2 } } );
        ASSERT_NO_THROW( insert_in_order( inserter, *lower, *upper, upper_first ) );
        expect_on_lower_or_kept( *solid, MeshVertex{ upper->id(), 0 }, corner, on_lower );
        EXPECT_TRUE( test::is_valid_tetrahedral_solid( *solid, live_only() ) );
    }

    TEST( BackgroundSolidInserter, CornerJustOffACrossedSurfaceGoesOntoIt )
    {
        // A flat lower triangle at z = 0.55, then an upper one whose corner
        // C stands the given height off the lower one's inside and whose
        // plane slopes at the given angle from C, towards the lower
        // triangle (crossing it, 8.6e-5 from C at a height of 3e-6 and 2
        // degrees) or away from it. A few 1e-6 off it, C goes onto the
        // lower triangle where its edges cross it near C: left there, C and
        // the two crossings of its edges make a wedge thinner than 1e-6
        // whose points the repairs may not merge. Farther, where the two do
        // not cross (close sheets) or where they cross far from C (sheets
        // a fraction of a degree apart), C stays. Inserted first, the upper
        // triangle has C moved onto the lower one on the same condition.
        struct Case
        {
            const char* name;
            double height;
            double degrees;
            bool crossing;
            bool on_lower;
        };
        const Case cases[] = {
            { "3e-6 over, crossing", 3e-6, 2, true, true },
            { "4.5e-6 under, crossing", -4.5e-6, 2, true, true },
            { "3e-6 over, not crossing", 3e-6, 2, false, false },
            { "3e-6 over, crossing 8.6e-3 away", 3e-6, 0.02, true, false },
            { "2e-5 over, crossing", 2e-5, 2, true, false },
        };
        for( const auto& [test_case, upper_first] : insertion_orders( cases ) )
        {
            const auto slope = std::tan( test_case.degrees * M_PI / 180. );
            SCOPED_TRACE( test_case.name );
            SCOPED_TRACE( upper_first ? "upper inserted first" : "lower inserted first" );
            check_sloped_corner( test_case.height, slope, test_case.crossing, upper_first,
                test_case.on_lower );
        }
    }

    TEST( BackgroundSolidInserter, CornerWithinTwiceTheToleranceGoesOntoASurfaceCrossedFarAway )
    {
        // A flat lower triangle at z = 0.55, inserted first, then an upper
        // one whose corner C stands the given height off the lower one's
        // inside and whose plane slopes at 0.02 degree from C, towards the
        // lower triangle (crossing it 4.3e-3 from C at 1.5e-6) or away from
        // it. Within 2e-6 of it, C and its edges down to the crossing stand
        // no more than 2e-6 off the lower triangle, and within 1e-6 over
        // half that way: C goes onto it however far the crossing (left
        // there, a row of such corners of close sheets crossing at a few
        // hundredths of a degree failed its insertion pass after pass). A
        // corner that does not cross stays.
        struct Case
        {
            const char* name;
            double height;
            bool crossing;
        };
        const Case cases[] = {
            { "1.5e-6 over, crossing", 1.5e-6, true },
            { "1.5e-6 under, crossing", -1.5e-6, true },
            { "1.1e-6 over, crossing", 1.1e-6, true },
            { "1.5e-6 over, not crossing", 1.5e-6, false },
        };
        const auto slope = std::tan( 0.02 * M_PI / 180. );
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            check_sloped_corner(
                test_case.height, slope, test_case.crossing, false, test_case.crossing );
        }
    }

    TEST( BackgroundSolidInserter, CornerOnARowAlongACrossedSurfaceStays )
    {
        // A flat lower triangle at z = 0.55, then a steep upper triangle
        // whose corner C stands 3e-6 over the lower one's inside, with an
        // edge going down through the lower triangle 3.5e-6 from C and an
        // edge towards a corner R that rises the given height over 0.25.
        // Moved onto the lower triangle, C would start the crossing line of
        // the two, and the edge to R would leave that line at an angle of
        // sin (rise / 0.25 / sin 58 degrees): below a few 1e-3, the edge
        // and the line would stand less than 1e-6 apart over more than
        // 5e-4, a strip too thin to keep. C then stays, in either order of
        // insertion, unless R goes onto the lower triangle with it
        // (RowAlongACrossedSurfaceGoesOntoItAsAWhole): 1.3e-5 over it, R is
        // too far off to go, and too near to leave it.
        struct Case
        {
            const char* name;
            double rise;
            bool on_lower;
        };
        const Case cases[] = {
            { "row rising 1e-5", 1e-5, false },
            { "row rising 0.05", 0.05, true },
        };
        for( const auto& [test_case, upper_first] : insertion_orders( cases ) )
        {
            SCOPED_TRACE( test_case.name );
            SCOPED_TRACE( upper_first ? "upper inserted first" : "lower inserted first" );
            auto solid = test::background_grid( 2, 2, 2 );
            BackgroundSolidInserter inserter{ *solid };
            const auto lower = flat_lower_triangle();
            const Point3D corner{ { 0.95, 0.95, 0.55 + 3e-6 } };
            const auto upper = test::create_triangulated_surface< 3 >(
                { corner, Point3D{ { 1.2, 0.95, corner.value( 2 ) + test_case.rise } },
                    Point3D{ { 0.95, 1.0, 0.47 } } },
                { { 0, 1, 2 } } );
            ASSERT_NO_THROW( insert_in_order( inserter, *lower, *upper, upper_first ) );
            const auto corner_vertices = vertices_holding( *solid, MeshVertex{ upper->id(), 0 } );
            ASSERT_EQ( corner_vertices.size(), 1 );
            const auto& point = solid->point( corner_vertices.front() );
            if( test_case.on_lower )
            {
                EXPECT_NEAR( point.value( 2 ), 0.55, 1e-12 );
            }
            else
            {
                EXPECT_EQ( point, corner );
            }
            EXPECT_TRUE( test::is_valid_tetrahedral_solid( *solid, live_only() ) );
        }
    }

    TEST( BackgroundSolidInserter, RowAlongACrossedSurfaceGoesOntoItAsAWhole )
    {
        // A flat lower triangle at z = 0.55, then a steep upper surface
        // whose row W, C, R (0.25 apart) runs along the lower triangle at
        // the given heights over it, each with an edge going down through
        // it a few 1e-6 from the row. A vertex within 1e-6 goes onto the
        // lower triangle. Moved there alone, C (or W) would leave its edges
        // along the row within 1e-6 of the crossing line over a few
        // hundredths, a strip too thin to keep; kept off it, C leaves the
        // same strip beside the edge from W when W goes on. The row goes
        // on as a whole, so that the crossing line follows it, when each
        // of its vertices lies within 5e-6 of the lower triangle and the
        // row ends where it meets the triangle or leaves it steeply; a row
        // that runs on along the triangle farther than that stays.
        struct Case
        {
            const char* name;
            std::array< double, 3 > heights;
            std::array< bool, 3 > on_lower;
        };
        const Case cases[] = {
            { "rising from the surface", { 2e-7, 2e-6, 4e-6 }, { true, true, true } },
            { "rising to 2e-6, then steeply", { 2e-7, 2e-6, 1e-3 }, { true, true, false } },
            { "rising to 8e-6 along the surface", { 2e-7, 3e-6, 8e-6 },
                { true, false, false } },
            { "level 3e-6 over the surface", { 3e-6, 3e-6, 3e-6 }, { true, true, true } },
        };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            auto solid = test::background_grid( 2, 2, 2 );
            BackgroundSolidInserter inserter{ *solid };
            const auto lower = flat_lower_triangle();
            inserter.insert_surface( *lower, std::vector< index_t >{ 0 } );
            const auto& heights = test_case.heights;
            const auto upper = test::create_triangulated_surface< 3 >(
                { Point3D{ { 0.7, 0.95, 0.55 + heights[0] } },
                    Point3D{ { 0.95, 0.95, 0.55 + heights[1] } },
                    Point3D{ { 1.2, 0.95, 0.55 + heights[2] } },
                    Point3D{ { 0.7, 1.0, 0.47 } }, Point3D{ { 0.95, 1.0, 0.47 } },
                    Point3D{ { 1.2, 1.0, 0.47 } } },
                { { 0, 1, 4 }, { 0, 4, 3 }, { 1, 2, 5 }, { 1, 5, 4 } } );
            ASSERT_NO_THROW( inserter.insert_surface(
                *upper, std::vector< index_t >{ 0, 1, 2, 3 } ) );
            for( const index_t vertex : { 0, 1, 2 } )
            {
                SCOPED_TRACE( vertex );
                expect_on_lower_or_kept( *solid, MeshVertex{ upper->id(), vertex },
                    upper->point( vertex ), test_case.on_lower[vertex] );
            }
            EXPECT_TRUE( test::is_valid_tetrahedral_solid( *solid, live_only() ) );
        }
    }

    TEST( BackgroundSolidInserter, CrossingsAreOrderedAlongTheEdge )
    {
        struct Case
        {
            const char* name;
            Point3D from;
            Point3D to;
            std::vector< std::uint32_t > outside;
            bool first_end_inserted;
        };
        const Case cases[] = {
            { "first end on the skin", Point3D{ { 0.3, 0.6, 0 } },
                Point3D{ { 0.3, 0.6, -1 } }, { 1 }, true },
            { "last end on the skin", Point3D{ { 0.3, 0.6, -1 } },
                Point3D{ { 0.3, 0.6, 0 } }, { 1 }, false },
            { "through, nearly across x", Point3D{ { 0.7, -0.5, 0.6 } },
                Point3D{ { 0.7 + 1e-14, 2.5, 1.3 } }, { 1, 0, 1 }, false },
            { "through, backwards", Point3D{ { 2.5, 1.3, 1.1 } },
                Point3D{ { -0.5, 0.6, 0.4 } }, { 1, 0, 1 }, false },
            { "outside", Point3D{ { 3, 3, 3 } }, Point3D{ { 4, 3, 3 } }, { 1 },
                false },
        };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            auto solid = test::background_grid( 2, 2, 2 );
            Inserter inserter{ *solid };
            const auto curve = segment_curve( test_case.from, test_case.to );
            const auto insertion = inserter.insert_curve_edge( *curve, 0, { 0, 1 } );
            const auto& crossings = insertion.crossings;
            EXPECT_EQ( insertion.outside, test_case.outside );
            ASSERT_EQ( crossings.size(), test_case.outside.size() + 1 );
            EXPECT_EQ( crossings.front().input_vertex, 0 );
            EXPECT_EQ( crossings.back().input_vertex, 1 );
            EXPECT_EQ( crossings.front().vertex.has_value(),
                test_case.first_end_inserted );
            for( std::size_t i = 1; i < crossings.size(); i++ )
            {
                EXPECT_LT( point_point_distance( test_case.from, crossings[i - 1].point ),
                    point_point_distance( test_case.from, crossings[i].point ) );
            }
            if( test_case.first_end_inserted )
            {
                EXPECT_EQ( solid->init_vertex_ids( crossings.front().vertex.value() ),
                    ( std::vector< MeshVertex >{ { curve->id(), 0 } } ) );
            }
        }
    }

    TEST( BackgroundSolidInserter, LocatePointSkipsIsolatedSeedVertices )
    {
        auto solid = test::background_grid( 1, 1, 1 );
        Inserter inserter{ *solid };
        // A border edge held by one tetrahedron: its split gives a vertex
        // with two tetrahedra, which the search snapshot then holds.
        std::optional< std::array< index_t, 2 > > lonely;
        for( index_t edge = 0; edge < solid->edges().nb_edges() && !lonely; edge++ )
        {
            const auto& vertices = solid->edges().edge_vertices( edge );
            if( solid->polyhedra_around_edge( vertices ).size() == 1 )
            {
                lonely = vertices;
            }
        }
        ASSERT_TRUE( lonely );
        const auto middle = solid->edge_barycenter( lonely.value() );
        (void) inserter.modifier().split_edge(
            solid->edges().edge_from_vertices( lonely.value() ).value(), middle );
        inserter.compact();
        const auto added = solid->nb_vertices() - 1;
        ASSERT_TRUE( solid->point( added ) == middle );
        // Removing its two tetrahedra isolates the vertex.
        const auto around = solid->polyhedra_around_vertex( added );
        ASSERT_EQ( around.size(), 2 );
        (void) inserter.modifier().remove_tetrahedra_pair( around[0] );
        ASSERT_TRUE( solid->is_vertex_isolated( added ) );
        // A query at an end of the split edge starts from a removed
        // tetrahedron of the snapshot, one of whose vertices is isolated.
        std::optional< Point3D > corner;
        for( const auto end : lonely.value() )
        {
            const auto around = solid->polyhedron_around_vertex( end );
            if( around && inserter.modifier().is_polyhedron_active( around->polyhedron_id ) )
            {
                corner = solid->point( end );
            }
        }
        ASSERT_TRUE( corner );
        std::optional< index_t > found;
        EXPECT_NO_THROW( found = inserter.locate_point( corner.value() ) );
        ASSERT_TRUE( found );
        EXPECT_TRUE( inserter.modifier().is_polyhedron_active( found.value() ) );
        EXPECT_NO_THROW( found = inserter.locate_point( middle ) );
        EXPECT_FALSE( found );
    }

    TEST( BackgroundSolidInserter, EmptyListCleansTheSolidAndThrowsNothing )
    {
        auto solid = test::background_grid( 1, 1, 1 );
        auto inserter = std::make_unique< Inserter >( *solid );
        (void) inserter->modifier().split_tetrahedron(
            0, solid->polyhedron_barycenter( 0 ) );
        EXPECT_EQ( solid->nb_polyhedra(), 10 );
        const auto surface = test::square_of_two_triangles< 3 >();
        EXPECT_NO_THROW( inserter->insert_surface( *surface, {} ) );
        EXPECT_EQ( solid->nb_polyhedra(), 9 );
        const auto curve = segment_curve( Point3D{ { 0, 0, 0 } }, Point3D{ { 1, 1, 1 } } );
        EXPECT_NO_THROW( inserter->insert_curve( *curve, {} ) );
        EXPECT_TRUE( test::is_valid_tetrahedral_solid( *solid ) );
    }

    /// What a solid holds, independent of its numbering: its points sorted,
    /// its tetrahedron count and the number of facets carrying each polygon
    /// of the surface.
    struct SolidContent
    {
        std::vector< Point3D > points;
        index_t nb_tetrahedra{ 0 };
        std::vector< std::size_t > facets_per_polygon;

        bool operator==( const SolidContent& ) const = default;
    };

    SolidContent content_of( const internal::BackgroundSolid& solid,
        const SurfaceMesh< 3 >& surface )
    {
        SolidContent content;
        for( index_t vertex = 0; vertex < solid.nb_vertices(); vertex++ )
        {
            content.points.push_back( solid.point( vertex ) );
        }
        std::sort( content.points.begin(), content.points.end() );
        content.nb_tetrahedra = solid.nb_polyhedra();
        for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
        {
            content.facets_per_polygon.push_back(
                test::facets_with_record( solid, { surface.id(), polygon } ).size() );
        }
        return content;
    }

    TEST( BackgroundSolidInserter, FailedPolygonLeavesNothingInTheSolid )
    {
        // Polygons 0 and 1 are flat triangles sticking out of the solid:
        // their sides are cut in, then the triangle between them fails.
        // Polygon 2 lies inside the solid and is inserted.
        const auto surface = test::create_triangulated_surface< 3 >(
            { Point3D{ { 1.5, 1.3, 0.7 } }, Point3D{ { 0.8, 1.3, 0.7 } },
                Point3D{ { -0.6, 1.3, 0.7 } }, Point3D{ { 0.3, 1.5, 1.4 } },
                Point3D{ { 0.3, 0.8, 1.4 } }, Point3D{ { 0.3, -0.6, 1.4 } },
                Point3D{ { 0.35, 0.45, 0.6 } }, Point3D{ { 1.65, 0.55, 0.75 } },
                Point3D{ { 0.55, 1.7, 1.15 } } },
            { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 7, 8 } } );
        const auto content_after = [&surface]( const std::vector< index_t >& polygons ) {
            auto solid = test::background_grid( 2, 2, 2 );
            BackgroundSolidInserter inserter{ *solid };
            try
            {
                inserter.insert_surface( *surface, polygons );
            }
            catch( const internal::BackgroundInsertionException& )
            {
            }
            return content_of( *solid, *surface );
        };
        const auto untouched = content_after( {} );
        const auto only_inside = content_after( { 2 } );
        ASSERT_GT( only_inside.facets_per_polygon[2], 0 );
        const struct
        {
            std::vector< index_t > polygons;
            bool inserts_inside;
        } cases[] = { { { 0 }, false }, { { 0, 1 }, false }, { { 2, 0 }, true },
            { { 0, 2 }, true }, { { 1, 2, 0 }, true } };
        for( const auto& test_case : cases )
        {
            const auto content = content_after( test_case.polygons );
            EXPECT_TRUE(
                content == ( test_case.inserts_inside ? only_inside : untouched ) )
                << "polygons " << ::testing::PrintToString( test_case.polygons );
        }
    }

    TEST( BackgroundSolidInserter, FailedRunListsEveryPolygonNotInserted )
    {
        // Flat triangles sticking out of the solid: the border path that
        // would close their part inside needs a plane they do not have.
        const auto surface = test::create_triangulated_surface< 3 >(
            { Point3D{ { 1.5, 1.3, 0.7 } }, Point3D{ { 0.8, 1.3, 0.7 } },
                Point3D{ { -0.6, 1.3, 0.7 } }, Point3D{ { 0.3, 1.5, 1.4 } },
                Point3D{ { 0.3, 0.8, 1.4 } }, Point3D{ { 0.3, -0.6, 1.4 } } },
            { { 0, 1, 2 }, { 3, 4, 5 } } );
        const struct
        {
            std::vector< index_t > polygons;
            std::vector< index_t > expected;
        } cases[] = { { { 0 }, { 0 } }, { { 1, 0 }, { 0, 1 } },
            { { 0, 1, 0 }, { 0, 1 } } };
        for( const auto& test_case : cases )
        {
            auto solid = test::background_grid( 2, 2, 2 );
            BackgroundSolidInserter inserter{ *solid };
            try
            {
                inserter.insert_surface( *surface, test_case.polygons );
                ADD_FAILURE() << "no exception";
            }
            catch( const internal::BackgroundInsertionException& exception )
            {
                EXPECT_EQ( std::string{ exception.what() },
                    "[BackgroundSolidInserter::insert_surface] Not all polygons "
                    "have been inserted in BackgroundSolid" );
                auto elements = exception.elements();
                std::sort( elements.begin(), elements.end() );
                EXPECT_EQ( elements, test_case.expected );
            }
        }
    }
} // namespace
