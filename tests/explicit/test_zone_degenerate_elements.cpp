#include <algorithm>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <explicit/degenerate_elements.hpp>
#include <explicit/explicit_brep_library.hpp>
#include <explicit/zone_integration.hpp>

#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/conformal_meshes.hpp>
#include <tests/support/surface_checks.hpp>

namespace orvane
{
    namespace
    {
        using internal::ElementOriginList;
        using Segment3 = std::pair< Point< 3 >, Point< 3 > >;

        class DegenerateElementsTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                ExplicitBRepLibrary::initialize();
            }
        };

        Point< 3 > p( double x, double y )
        {
            return Point< 3 >{ { x, y, 0 } };
        }

        std::unique_ptr< TriangulatedSurface< 3 > > traced(
            const std::vector< test::TriangleCorners >& triangles )
        {
            auto surface = test::triangles_surface( triangles );
            auto origins = surface->polygon_attribute_manager()
                               .find_or_create_attribute< VariableAttribute, ElementOriginList >(
                                   internal::ELEMENT_ORIGIN_ATTRIBUTE, ElementOriginList{} );
            for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
            {
                origins->set_value( polygon, ElementOriginList{ polygon } );
            }
            return surface;
        }

        double area( const TriangulatedSurface< 3 >& surface )
        {
            double total{ 0 };
            for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
            {
                total += triangle_area( surface.triangle( polygon ) );
            }
            return total;
        }

        /// The border edges as sorted point pairs: an opened surface shows
        /// border edges inside its outline.
        std::vector< Segment3 > border( const TriangulatedSurface< 3 >& surface )
        {
            std::vector< Segment3 > edges;
            for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
            {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    if( surface.polygon_adjacent( { polygon, e } ) )
                    {
                        continue;
                    }
                    const auto& a = surface.point( surface.polygon_vertex( { polygon, e } ) );
                    const auto& b = surface.point( surface.polygon_vertex(
                        { polygon, static_cast< local_index_t >( ( e + 1 ) % 3 ) } ) );
                    edges.emplace_back( std::min( a, b ), std::max( a, b ) );
                }
            }
            std::sort( edges.begin(), edges.end() );
            return edges;
        }

        index_t nb_degenerate( const TriangulatedSurface< 3 >& surface )
        {
            index_t count{ 0 };
            for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
            {
                if( surface.triangle( polygon ).minimum_height() <= GLOBAL_EPSILON )
                {
                    count++;
                }
            }
            return count;
        }

        /// A cap (0,0)-(2,0)-(1,h) on the edge it shares with the triangle
        /// below, two triangles above closing the diamond (-0,-1)..(1,1);
        /// with `below` false the cap's long edge is on the border.
        std::vector< test::TriangleCorners > cap_fixture( double h, bool below )
        {
            std::vector< test::TriangleCorners > triangles{ { p( 0, 0 ), p( 2, 0 ), p( 1, h ) },
                { p( 0, 0 ), p( 1, h ), p( 1, 1 ) }, { p( 1, h ), p( 2, 0 ), p( 1, 1 ) } };
            if( below )
            {
                triangles.push_back( { p( 2, 0 ), p( 0, 0 ), p( 1, -1 ) } );
            }
            return triangles;
        }

        TEST_F( DegenerateElementsTest, CapsGoWithoutOpeningTheSurface )
        {
            ASSERT_EQ( Triangle< 3 >( p( 0, 0 ), p( 2, 0 ), p( 1, 1e-6 ) ).minimum_height(),
                1e-6 );
            struct Case
            {
                double height;
                bool below;
                index_t nb_deleted;
                index_t nb_polygons;
            };
            // A cap of height 1e-6 is swapped away with the triangle across
            // its long edge (two triangles again, no deletion) or, on the
            // border, deleted; 1.1e-6 stays.
            for( const auto& test_case : std::vector< Case >{
                     { 1e-6, true, 0, 4 }, { 1e-6, false, 1, 2 }, { 1.1e-6, true, 0, 4 } } )
            {
                SCOPED_TRACE( test_case.height );
                SCOPED_TRACE( test_case.below );
                auto surface = traced( cap_fixture( test_case.height, test_case.below ) );
                const auto outline = border( *surface );
                const auto before = area( *surface );
                EXPECT_EQ( internal::remove_degenerate_triangles( *surface ),
                    test_case.nb_deleted );
                EXPECT_EQ( surface->nb_polygons(), test_case.nb_polygons );
                EXPECT_EQ( nb_degenerate( *surface ), 0 );
                EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
                EXPECT_NEAR( area( *surface ), before, 2e-6 );
                if( test_case.below )
                {
                    EXPECT_EQ( border( *surface ), outline );
                }
                else
                {
                    // The border moves from the long edge onto the cap's
                    // vertex: still one closed outline, no T-junction.
                    EXPECT_EQ( border( *surface ).size(), outline.size() + 1 );
                }
            }
        }

        TEST_F( DegenerateElementsTest, SwappedCapSharesProvenance )
        {
            auto surface = traced( cap_fixture( 1e-6, true ) );
            internal::remove_degenerate_triangles( *surface );
            const auto origins =
                surface->polygon_attribute_manager().find_attribute< ElementOriginList >(
                    internal::ELEMENT_ORIGIN_ATTRIBUTE );
            // Polygon 0 (the cap) and 3 (below it) share their ground.
            EXPECT_EQ( origins->value( 0 ), ( ElementOriginList{ 0, 3 } ) );
            EXPECT_EQ( origins->value( 3 ), ( ElementOriginList{ 0, 3 } ) );
            EXPECT_EQ( origins->value( 1 ), ElementOriginList{ 1 } );
        }

        TEST_F( DegenerateElementsTest, CapWhoseSwapMakesACapGetsAPointOnTheFarSide )
        {
            // The short edge a-c (3e-6) has its far corners b and d nearly
            // along it on both sides: (a, b, c) is a cap, and so is (a, d, c)
            // that swapping its long edge a-b would make. Seen where a fault
            // row meets a horizon: two crossing points 3e-6 apart between
            // horizon grid vertices 0.05 apart.
            const auto a = p( 0, 0 );
            const auto c = p( 0, -3e-6 );
            const auto b = p( 0.004, -0.013 );
            const auto d = p( 0.004, 0.037 );
            ASSERT_LE( Triangle< 3 >( a, b, c ).minimum_height(), 1e-6 );
            ASSERT_LE( Triangle< 3 >( a, d, c ).minimum_height(), 1e-6 );
            auto surface = traced( { { a, b, c }, { b, a, d }, { b, d, p( 0.05, 0.01 ) },
                { a, c, p( -0.05, -0.001 ) } } );
            const auto outline = border( *surface );
            const auto before = area( *surface );
            EXPECT_EQ( internal::remove_degenerate_triangles( *surface ), 0 );
            EXPECT_EQ( surface->nb_polygons(), 6 );
            EXPECT_EQ( nb_degenerate( *surface ), 0 );
            EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
            EXPECT_NEAR( area( *surface ), before, 1e-12 );
            EXPECT_EQ( border( *surface ), outline );
            // Every new triangle keeps the provenance of those it comes from.
            const auto origins =
                surface->polygon_attribute_manager().find_attribute< ElementOriginList >(
                    internal::ELEMENT_ORIGIN_ATTRIBUTE );
            for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
            {
                EXPECT_FALSE( origins->value( polygon ).empty() ) << polygon;
            }
        }

        TEST_F( DegenerateElementsTest, NeedleEdgeIsCollapsed )
        {
            // A needle (0,0)-(1e-6,0)-(0.5,1) in a diamond of six triangles.
            const auto a = p( 0, 0 );
            const auto b = p( 1e-6, 0 );
            const auto top = p( 0.5, 1 );
            const auto bottom = p( 0.5, -1 );
            const auto left = p( -1, 0 );
            const auto right = p( 1, 0 );
            auto surface = traced( { { a, b, top }, { b, a, bottom }, { left, a, top },
                { left, bottom, a }, { b, right, top }, { bottom, right, b } } );
            const auto outline = border( *surface );
            EXPECT_EQ( internal::remove_degenerate_triangles( *surface ), 2 );
            EXPECT_EQ( surface->nb_polygons(), 4 );
            EXPECT_EQ( surface->nb_vertices(), 5 );
            EXPECT_EQ( nb_degenerate( *surface ), 0 );
            EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
            EXPECT_EQ( border( *surface ), outline );
        }

        TEST_F( DegenerateElementsTest, CollapseMakesNoTwinPolygons )
        {
            // The needle (a, b, t) with a-b 5e-7 long; t is also the apex of
            // (b, x, t) and (x, a, t), a cap over a, b and x, which stands
            // beside the needle in space. Collapsing a-b would turn (b, x, t)
            // into (a, x, t), the twin of (x, a, t): the collapse is refused
            // and the needles go.
            const Point< 3 > a{ { 0, 0, 0 } };
            const Point< 3 > b{ { 5e-7, 0, 0 } };
            const Point< 3 > t{ { 0, 1, 0 } };
            const Point< 3 > x{ { 0, 0.5, 1 } };
            const Point< 3 > bottom{ { 0, -1, 0 } };
            auto surface = traced( { { a, b, t }, { b, x, t }, { x, a, t }, { b, a, bottom } } );
            internal::remove_degenerate_triangles( *surface );
            EXPECT_EQ( nb_degenerate( *surface ), 0 );
            std::vector< std::array< index_t, 3 > > vertex_sets;
            for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
            {
                const auto vertices = surface->polygon_vertices( polygon );
                std::array< index_t, 3 > sorted{ vertices[0], vertices[1], vertices[2] };
                std::sort( sorted.begin(), sorted.end() );
                EXPECT_EQ( std::count( vertex_sets.begin(), vertex_sets.end(), sorted ), 0 )
                    << "polygon " << polygon;
                vertex_sets.push_back( sorted );
            }
            EXPECT_EQ( surface->nb_polygons(), 2 );
        }

        /// The vertices, points and adjacencies of every polygon, and the
        /// vertex count: what tells two states of a surface apart.
        struct SurfaceState
        {
            index_t nb_vertices{ 0 };
            std::vector< std::array< index_t, 3 > > polygons;
            std::vector< std::array< index_t, 3 > > adjacents;
            std::vector< Point< 3 > > points;

            explicit SurfaceState( const TriangulatedSurface< 3 >& surface )
                : nb_vertices( surface.nb_vertices() )
            {
                for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
                {
                    auto& vertices = polygons.emplace_back();
                    auto& adjacent = adjacents.emplace_back();
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        vertices[v] = surface.polygon_vertex( { polygon, v } );
                        adjacent[v] =
                            surface.polygon_adjacent( { polygon, v } ).value_or( NO_ID );
                    }
                }
                for( index_t vertex = 0; vertex < surface.nb_vertices(); vertex++ )
                {
                    points.push_back( surface.point( vertex ) );
                }
            }

            bool operator==( const SurfaceState& ) const = default;
        };

        TEST_F( DegenerateElementsTest, RecomputedAdjacenciesGiveTheSameSurface )
        {
            // A surface just out of a deletion (one triangle of a diamond
            // deleted, leaving a vertex unused), with or without a needle:
            // told its adjacencies are recomputed, the removal leaves it as
            // the removal that recomputes them does.
            const auto a = p( 0, 0 );
            const auto top = p( 0.5, 1 );
            const auto bottom = p( 0.5, -1 );
            const auto left = p( -1, 0 );
            const auto right = p( 1, 0 );
            const auto far = p( 3, 0 );
            for( const auto needle : { 0.3, 1e-6 } )
            {
                SCOPED_TRACE( needle );
                const auto b = p( needle, 0 );
                const std::vector< test::TriangleCorners > triangles{ { a, b, top },
                    { b, a, bottom }, { left, a, top }, { left, bottom, a }, { b, right, top },
                    { bottom, right, b }, { right, far, top } };
                std::vector< bool > to_delete( triangles.size(), false );
                to_delete.back() = true;
                auto recomputed = traced( triangles );
                auto stale = traced( triangles );
                for( auto* surface : { recomputed.get(), stale.get() } )
                {
                    internal::delete_surface_polygons( *surface, to_delete );
                }
                const auto nb_deleted = internal::remove_degenerate_triangles(
                    *recomputed, internal::SurfaceAdjacencies::recomputed );
                EXPECT_EQ( nb_deleted, internal::remove_degenerate_triangles( *stale ) );
                EXPECT_EQ( nb_deleted, needle < 1e-3 ? 2 : 0 );
                EXPECT_TRUE( SurfaceState{ *recomputed } == SurfaceState{ *stale } );
                EXPECT_TRUE( test::is_valid_triangulated_surface( *recomputed ) );
            }
        }

        TEST_F( DegenerateElementsTest, ShortCurveEdgeJoinsItsEnds )
        {
            auto curve = test::curve( { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
                Point< 3 >{ { 1 + 5e-7, 0, 0 } }, Point< 3 >{ { 2, 0, 0 } } } );
            EXPECT_EQ( internal::remove_degenerate_edges( *curve ), 1 );
            ASSERT_EQ( curve->nb_edges(), 2 );
            EXPECT_EQ( curve->nb_vertices(), 3 );
            EXPECT_EQ( curve->edge_vertex( { 0, 1 } ), curve->edge_vertex( { 1, 0 } ) );
        }
    } // namespace
} // namespace orvane
