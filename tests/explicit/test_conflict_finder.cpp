/*
 * Tests internal::find_conflicts, which takes surfaces, curves and point sets and returns an
 * optional conflict graph. The graph's vertices are mesh elements (polygons, curve edges, points)
 * and its edges join pairs that cross or come within the length tolerance. No value comes back
 * when the search finds nothing. Small hand-built scenes pin down which pairs count, and random
 * triangles are checked against a brute-force distance. Larger grids check that the graph does not
 * depend on the thread count and that a ConflictSearchMemory reused across searches matches a
 * fresh search. The last test checks the surface merge a quiet search hands to the model build.
 */
#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>

#include <openorvane/model/brep.hpp>
#include <openorvane/model/surface.hpp>

#include <conversion/model_builder_from_meshes.hpp>

#include <explicit/conflict_finder.hpp>
#include <explicit/explicit_brep_library.hpp>

#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace orvane
{
    namespace
    {
        using test::TriangleCorners;
        using test::triangles_surface;
        using ElementKey = std::tuple< std::string, uuid, index_t >;
        using Conflict = std::pair< ElementKey, ElementKey >;

        // Each test starts by initialising the library, before any mesh is built or searched.
        class ConflictFinderTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                ExplicitBRepLibrary::initialize();
            }
        };

        Point< 3 > p( double x, double y, double z )
        {
            return Point< 3 >{ { x, y, z } };
        }

        // type().get() yields the type's name string, such as "Surface", "Line" or "Corner".
        ElementKey key( const ComponentMeshElement& element )
        {
            return { element.component_id.type().get(), element.component_id.id(),
                element.element };
        }

        /// The graph's edges as unordered element pairs (the smaller first).
        std::set< Conflict > conflicts( const internal::ConflictGraph& graph )
        {
            // Being a set, repeated edges between the same two elements collapse, so size() counts
            // distinct unordered pairs.
            std::set< Conflict > result;
            for( index_t edge = 0; edge < graph.graph().nb_edges(); edge++ )
            {
                const auto vertices = graph.graph().edge_vertices( edge );
                auto first = key( graph.element( vertices[0] ) );
                auto second = key( graph.element( vertices[1] ) );
                // Swapping makes (A, B) and (B, A) the same entry.
                if( second < first )
                {
                    std::swap( first, second );
                }
                result.emplace( first, second );
            }
            return result;
        }

        // Only surfaces are listed, as raw pointers, so the owning vector must outlive the
        // returned meshes.
        internal::ModelerMeshes meshes_of(
            const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& surfaces )
        {
            internal::ModelerMeshes meshes;
            for( const auto& surface : surfaces )
            {
                meshes.surfaces.push_back( surface.get() );
            }
            return meshes;
        }

        /// Two triangles: the first flat at z = 0, the second standing in
        /// the vertical plane parallel to the first one's long edge at the
        /// given distance from it. Their boxes overlap whatever the
        /// distance, so the pair is tested.
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > facing_triangles(
            double distance )
        {
            // The long edge lies on x + y = 1, and the standing triangle's base lies on x + y = 1
            // + s, which is s / sqrt(2) = distance away. For example, distance 1e-6 gives s ≈
            // 1.414e-6. The apex (0.5 + s/2, 0.5 + s/2, 1) is on that plane too.
            const double s = distance * std::sqrt( 2. );
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back(
                triangles_surface( { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) } } ) );
            surfaces.push_back( triangles_surface( { { p( 1 + s, 0, -1 ),
                p( 0, 1 + s, -1 ), p( 0.5 + s / 2, 0.5 + s / 2, 1 ) } } ) );
            return surfaces;
        }

        TEST_F( ConflictFinderTest, FindsExactlyTheCloseOrCrossingPairs )
        {
            // Each case has a trace name, each surface as its list of triangles, and the expected
            // number of distinct conflicting pairs, where 0 means no graph at all.
            struct Case
            {
                const char* name;
                std::vector< std::vector< TriangleCorners > > surfaces;
                std::size_t nb_conflicts;
            };
            // In "crossing", the second triangle's edge from (0.5, 0.5, -1) to (0.5, 0.5, 1)
            // pierces the first triangle's interior, giving one pair.
            const std::vector< Case > cases{
                // Two squares sharing the border x = 1: neighbours, not
                // conflicts.
                { "shared border",
                    { { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 1, 1, 0 ) },
                          { p( 0, 0, 0 ), p( 1, 1, 0 ), p( 0, 1, 0 ) } },
                        { { p( 1, 0, 0 ), p( 2, 0, 0.5 ), p( 2, 1, 0.5 ) },
                            { p( 1, 0, 0 ), p( 2, 1, 0.5 ), p( 1, 1, 0 ) } } },
                    0 },
                // Shared vertex only, the triangles bent away from each other.
                { "shared vertex",
                    { { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) } },
                        { { p( 0, 0, 0 ), p( -1, 0, 1 ), p( 0, -1, 1 ) } } },
                    0 },
                { "crossing",
                    { { { p( 0, 0, 0 ), p( 2, 0, 0 ), p( 0, 2, 0 ) } },
                        { { p( 0.5, 0.5, -1 ), p( 0.5, 0.5, 1 ), p( 1.5, -1, 0 ) } } },
                    1 },
                // A fold: the second triangle shares an edge and lies back
                // on the first one.
                { "fold",
                    { { { p( 0, 0, 0 ), p( 2, 0, 0 ), p( 0, 2, 0 ) } },
                        { { p( 2, 0, 0 ), p( 0, 0, 0 ), p( 0.5, 0.5, 1e-7 ) } } },
                    1 },
                // One square, its corner (0, 1) raised by h, cut along one
                // diagonal in the first surface and along the other in the
                // second: each triangle shares an edge with two of the other
                // surface and lies folded onto them, its opposite vertex far
                // from them. Close at h = 3e-7 (the diagonals pass h / 2
                // apart), apart at h = 3e-6.
                { "square cut along both diagonals 3e-7 out of plane",
                    { { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 1, 1, 0 ) },
                          { p( 0, 0, 0 ), p( 1, 1, 0 ), p( 0, 1, 3e-7 ) } },
                        { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 3e-7 ) },
                            { p( 1, 0, 0 ), p( 1, 1, 0 ), p( 0, 1, 3e-7 ) } } },
                    4 },
                { "square cut along both diagonals 3e-6 out of plane",
                    { { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 1, 1, 0 ) },
                          { p( 0, 0, 0 ), p( 1, 1, 0 ), p( 0, 1, 3e-6 ) } },
                        { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 3e-6 ) },
                            { p( 1, 0, 0 ), p( 1, 1, 0 ), p( 0, 1, 3e-6 ) } } },
                    0 },
                // The same triangle in two surfaces merges into one polygon:
                // nothing to compare.
                { "duplicate triangle",
                    { { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) } },
                        { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) } } },
                    0 },
                // Conflicts inside one surface count too.
                { "self-crossing surface",
                    { { { p( 0, 0, 0 ), p( 2, 0, 0 ), p( 0, 2, 0 ) },
                        { p( 0.5, 0.5, -1 ), p( 0.5, 0.5, 1 ), p( 1.5, -1, 0 ) } } },
                    1 },
            };
            // Surfaces are rebuilt per case, so mesh ids never carry over between cases.
            for( const auto& test_case : cases )
            {
                SCOPED_TRACE( test_case.name );
                std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
                for( const auto& triangles : test_case.surfaces )
                {
                    surfaces.push_back( triangles_surface( triangles ) );
                }
                const auto graph = internal::find_conflicts( meshes_of( surfaces ) );
                // Zero expected conflicts means find_conflicts returns no value, not an empty
                // graph.
                if( test_case.nb_conflicts == 0 )
                {
                    EXPECT_FALSE( graph.has_value() );
                    continue;
                }
                ASSERT_TRUE( graph.has_value() );
                EXPECT_EQ( conflicts( **graph ).size(), test_case.nb_conflicts );
            }
        }

        TEST_F( ConflictFinderTest, ProximityThresholdIsTheLengthTolerance )
        {
            // 1e-7 and 9e-7 lie under the 1e-6 tolerance and conflict; 1e-5 lies beyond it.
            for( const auto& [distance, expected] :
                std::vector< std::pair< double, bool > >{
                    { 1e-7, true }, { 9e-7, true }, { 1e-5, false } } )
            {
                SCOPED_TRACE( distance );
                const auto surfaces = facing_triangles( distance );
                const auto graph = internal::find_conflicts( meshes_of( surfaces ) );
                ASSERT_EQ( graph.has_value(), expected );
                if( expected )
                {
                    // The only expected pair is polygon 0 of each surface, keyed under the
                    // component type "Surface".
                    const std::set< Conflict > wanted{ { key( { ComponentID{ ComponentType{ "Surface" }, surfaces[0]->id() }, 0 } ),
                        key( { ComponentID{ ComponentType{ "Surface" }, surfaces[1]->id() }, 0 } ) } };
                    auto found = conflicts( **graph );
                    // Normalise the expected pair the way conflicts() does.
                    std::set< Conflict > normalised;
                    // The expected pair is written in arbitrary id order, so it gets the same
                    // smaller-first ordering before the sets are compared.
                    for( auto [a, b] : wanted )
                    {
                        if( b < a )
                        {
                            std::swap( a, b );
                        }
                        normalised.emplace( a, b );
                    }
                    EXPECT_EQ( found, normalised );
                }
            }
        }

        // A vertical triangle crossing a flat one: the graph should hold exactly the two crossing
        // polygons, one vertex each, and the single edge between them.
        TEST_F( ConflictFinderTest, CrossingTrianglesFormOneZoneOfTwoElements )
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back(
                triangles_surface( { { p( 0, 0, 0 ), p( 2, 0, 0 ), p( 0, 2, 0 ) } } ) );
            surfaces.push_back( triangles_surface(
                { { p( 0.3, 0.2, -1 ), p( 0.3, 0.2, 1 ), p( 0.7, 0.3, 0 ) } } ) );
            const auto graph = internal::find_conflicts( meshes_of( surfaces ) );
            ASSERT_TRUE( graph.has_value() );
            const auto& conflict_graph = **graph;
            ASSERT_EQ( conflict_graph.graph().nb_vertices(), 2 );
            EXPECT_EQ( conflict_graph.graph().nb_edges(), 1 );
            const std::vector< index_t > vertices{ 0, 1 };
            // component_elements gathers the elements of the given vertices per mesh;
            // zone.surfaces maps each surface id to its polygon indices.
            const auto zone = conflict_graph.component_elements( vertices );
            EXPECT_EQ( zone.count(), 2 );
            ASSERT_EQ( zone.surfaces.size(), 2 );
            EXPECT_EQ( zone.surfaces.at( surfaces[1]->id() ), std::vector< index_t >{ 0 } );
            // element_vertex inverts element(): the element of a vertex maps back to that same
            // vertex.
            for( const auto vertex : vertices )
            {
                EXPECT_EQ(
                    conflict_graph.element_vertex( conflict_graph.element( vertex ) ), vertex );
            }
        }

        // Only meshes taking part in a conflict get vertices. Elements of other meshes map to
        // NO_ID, while an index past a mesh's polygons, or an unknown mesh, throws
        // std::out_of_range.
        TEST_F( ConflictFinderTest, ElementsOfMeshesWithoutConflictHaveNoVertex )
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back(
                triangles_surface( { { p( 0, 0, 0 ), p( 2, 0, 0 ), p( 0, 2, 0 ) } } ) );
            surfaces.push_back( triangles_surface(
                { { p( 0.3, 0.2, -1 ), p( 0.3, 0.2, 1 ), p( 0.7, 0.3, 0 ) } } ) );
            // Far from both, with two triangles.
            surfaces.push_back( triangles_surface(
                { { p( 10, 0, 0 ), p( 11, 0, 0 ), p( 10, 1, 0 ) },
                    { p( 11, 0, 0 ), p( 11, 1, 0 ), p( 10, 1, 0 ) } } ) );
            const auto graph = internal::find_conflicts( meshes_of( surfaces ) );
            ASSERT_TRUE( graph.has_value() );
            const auto& conflict_graph = **graph;
            const auto element = [&surfaces]( index_t surface, index_t polygon ) {
                return ComponentMeshElement{
                    ComponentID{ ComponentType{ "Surface" }, surfaces[surface]->id() }, polygon };
            };
            EXPECT_NE( conflict_graph.element_vertex( element( 0, 0 ) ), NO_ID );
            EXPECT_EQ( conflict_graph.element_vertex( element( 2, 0 ) ), NO_ID );
            EXPECT_EQ( conflict_graph.element_vertex( element( 2, 1 ) ), NO_ID );
            // Beyond a mesh's elements, with or without a vertex in the mesh,
            // and in a mesh the graph was not made for.
            EXPECT_THROW( conflict_graph.element_vertex( element( 0, 1 ) ), std::out_of_range );
            EXPECT_THROW( conflict_graph.element_vertex( element( 2, 2 ) ), std::out_of_range );
            EXPECT_THROW( conflict_graph.element_vertex( ComponentMeshElement{
                              ComponentID{ ComponentType{ "Surface" }, uuid{} }, 0 } ),
                std::out_of_range );
        }

        // The triangle sits at x ≤ 2 and the curve at x from 5 to 7, far apart. Of the four
        // points, only the one 1e-7 above the interior and the one 1e-7 beside the first edge
        // should conflict, giving exactly two pairs.
        TEST_F( ConflictFinderTest, CornersNearTrianglesAndEdges )
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back(
                triangles_surface( { { p( 0, 0, 0 ), p( 2, 0, 0 ), p( 0, 2, 0 ) } } ) );
            const auto curve =
                test::curve( { p( 5, 0, 0 ), p( 6, 0, 0 ), p( 7, 0, 0 ) } );
            // On a triangle vertex (no conflict), 1e-7 above the triangle's
            // interior, 1e-7 beside the curve's first edge, far away.
            const auto points = test::point_set( { p( 0, 0, 0 ), p( 0.5, 0.5, 1e-7 ),
                p( 5.5, 1e-7, 0 ), p( 10, 10, 10 ) } );
            auto meshes = meshes_of( surfaces );
            meshes.curves.push_back( curve.get() );
            meshes.point_sets.push_back( points.get() );
            const auto graph = internal::find_conflicts( meshes );
            ASSERT_TRUE( graph.has_value() );
            const auto found = conflicts( **graph );
            // Curve edges are keyed under "Line" and point-set points under "Corner".
            const ElementKey triangle{ "Surface", surfaces[0]->id(), 0 };
            const ElementKey edge{ "Line", curve->id(), 0 };
            const ElementKey above{ "Corner", points->id(), 1 };
            const ElementKey beside{ "Corner", points->id(), 2 };
            std::set< Conflict > expected;
            // std::min and std::max reproduce the smaller-first order of conflicts().
            expected.emplace( std::min( triangle, above ), std::max( triangle, above ) );
            expected.emplace( std::min( edge, beside ), std::max( edge, beside ) );
            EXPECT_EQ( found, expected );
        }

        TEST_F( ConflictFinderTest, ElementsCloserThanTheToleranceConflictWhenTheirBoxesAreApart )
        {
            // Each pair lies 1e-7 apart across an axis-aligned gap, so that
            // the elements' own boxes do not meet.
            const std::vector< std::pair< const char*, std::vector< TriangleCorners > > >
                pairs{ { "parallel faces",
                           { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) },
                               { p( 0.3, 0.3, 1e-7 ), p( 1.3, 0.3, 1e-7 ),
                                   p( 0.3, 1.3, 1e-7 ) } } },
                    // A horizontal triangle ending 1e-7 short of a vertical
                    // one.
                    { "border against face",
                        { { p( 0, 0, 0.5 ), p( 1 - 1e-7, 0, 0.5 ), p( 1 - 1e-7, 1, 0.5 ) },
                            { p( 1, -1, 0 ), p( 1, 2, 0 ), p( 1, 0, 1 ) } } } };
            // Each pair goes into two one-triangle surfaces, and exactly one conflict is expected.
            // In "parallel faces" the z ranges [0, 0] and [1e-7, 1e-7] do not meet. In "border
            // against face" the x ranges end at 1 - 1e-7 and start at 1. So the pair must be found
            // across a 1e-7 gap between the boxes.
            for( const auto& [name, triangles] : pairs )
            {
                SCOPED_TRACE( name );
                std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
                surfaces.push_back( triangles_surface( { triangles[0] } ) );
                surfaces.push_back( triangles_surface( { triangles[1] } ) );
                const auto graph = internal::find_conflicts( meshes_of( surfaces ) );
                ASSERT_TRUE( graph.has_value() );
                EXPECT_EQ( conflicts( **graph ).size(), 1 );
            }
            // Two parallel curve edges 1e-7 apart, overlapping on half their
            // length.
            const auto first = test::curve( { p( 0, 0, 0 ), p( 1, 0, 0 ) } );
            // The edges overlap for x in [0.5, 1] and lie 1e-7 apart in y, with y ranges [0, 0]
            // and [1e-7, 1e-7] that do not meet.
            const auto second = test::curve( { p( 0.5, 1e-7, 0 ), p( 1.5, 1e-7, 0 ) } );
            internal::ModelerMeshes meshes;
            meshes.curves = { first.get(), second.get() };
            const auto graph = internal::find_conflicts( meshes );
            ASSERT_TRUE( graph.has_value() );
            const ElementKey a{ "Line", first->id(), 0 };
            const ElementKey b{ "Line", second->id(), 0 };
            EXPECT_EQ( conflicts( **graph ),
                ( std::set< Conflict >{ { std::min( a, b ), std::max( a, b ) } } ) );
        }

        // A curve piercing a triangle, plus a second curve passing close to the first curve's
        // upper edge. Exactly two pairs are expected; the piercing curve's two edges share a
        // vertex and do not conflict with each other.
        TEST_F( ConflictFinderTest, CurveEdgesAgainstTrianglesAndEdges )
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back(
                triangles_surface( { { p( 0, 0, 0 ), p( 2, 0, 0 ), p( 0, 2, 0 ) } } ) );
            // Edge 0 pierces the triangle; edge 1 continues far from it.
            const auto piercing = test::curve( { p( 0.5, 0.5, -1 ), p( 0.5, 0.5, 1 ), p( 0.5, 0.5, 5 ) } );
            // Passes 1e-7 from the piercing curve's last edge, without shared
            // vertex, askew so that the edge boxes overlap.
            const double shift = 1e-7 * std::sqrt( 2. );
            // The passing edge lies on x + y = 1 + shift at z = 3. It is shift / sqrt(2) = 1e-7
            // from the vertical edge x = y = 0.5, which spans z from 1 to 5, so only edge 1 is
            // near it. Its x and y ranges contain 0.5, so the boxes meet.
            const auto passing =
                test::curve( { p( 0.4, 0.6 + shift, 3 ), p( 0.6, 0.4 + shift, 3 ) } );
            auto meshes = meshes_of( surfaces );
            meshes.curves.push_back( piercing.get() );
            meshes.curves.push_back( passing.get() );
            const auto graph = internal::find_conflicts( meshes );
            ASSERT_TRUE( graph.has_value() );
            const auto found = conflicts( **graph );
            const ElementKey triangle{ "Surface", surfaces[0]->id(), 0 };
            const ElementKey pierce{ "Line", piercing->id(), 0 };
            const ElementKey last{ "Line", piercing->id(), 1 };
            const ElementKey pass{ "Line", passing->id(), 0 };
            std::set< Conflict > expected;
            expected.emplace( std::min( triangle, pierce ), std::max( triangle, pierce ) );
            expected.emplace( std::min( last, pass ), std::max( last, pass ) );
            EXPECT_EQ( found, expected );
        }

        // The second triangle has corners (1, 0, 0) and (1, 1e-8, 0), closer than the tolerance.
        // Merging them collapses the polygon. The search still returns a graph, but that graph has
        // no vertex to build a zone from.
        TEST_F( ConflictFinderTest, PolygonLostInTheMergeIsReportedWithoutZone )
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( triangles_surface( { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) },
                { p( 1, 0, 0 ), p( 1, 1e-8, 0 ), p( 3, 3, 3 ) } } ) );
            const auto graph = internal::find_conflicts( meshes_of( surfaces ) );
            ASSERT_TRUE( graph.has_value() );
            EXPECT_EQ( ( *graph )->graph().nb_vertices(), 0 );
        }

        /// Two fans of two triangles each, one around the origin, the other
        /// around a point `offset` away along -x, turned away from each
        /// other: they come close only at their centres. With `one_surface`
        /// both fans belong to one surface (two vertices of it near each
        /// other), else each is a surface.
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > touching_fans(
            double offset, bool one_surface )
        {
            // The second fan's centre is offset along -x. Its other corners sit at y ≤ 0, and most
            // of them at z = 1, while the first fan sits at y ≥ 0. So the fans come near each
            // other only at the two centres.
            const auto centre = p( -offset, 0, 0 );
            const std::vector< TriangleCorners > first{
                { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0.5, 1, 0 ) },
                { p( 0, 0, 0 ), p( 0.5, 1, 0 ), p( 0, 1, 0.5 ) } };
            const std::vector< TriangleCorners > second{
                { centre, p( -1, 0, 1 ), p( -1, -1, 1 ) },
                { centre, p( -1, -1, 1 ), p( -0.5, -1, 0 ) } };
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            // With one_surface, the pair of near vertices belongs to a single mesh, so the test
            // also covers conflicts within one surface.
            if( one_surface )
            {
                auto all = first;
                all.insert( all.end(), second.begin(), second.end() );
                surfaces.push_back( triangles_surface( all ) );
            }
            else
            {
                surfaces.push_back( triangles_surface( first ) );
                surfaces.push_back( triangles_surface( second ) );
            }
            return surfaces;
        }

        TEST_F( ConflictFinderTest, VerticesTheMergeJoinsAtDifferentPointsConflict )
        {
            // Vertices closer than the tolerance at different points are one
            // vertex for the merged search, where the fans look like
            // neighbours; the meshes still hold two points. Both fans whole
            // form one zone, so that it makes them one vertex. At one point
            // the fans share the vertex, and beyond the tolerance they are
            // apart.
            struct Case
            {
                double offset;
                bool one_surface;
                bool conflict;
            };
            // 5e-7 and 9.9e-7 lie under the tolerance and conflict. 0 makes the centres one shared
            // point, and 2e-6 is beyond the tolerance; neither conflicts. Each offset is run with
            // both one_surface settings, except 9.9e-7.
            for( const auto& test_case : std::vector< Case >{ { 5e-7, false, true },
                     { 5e-7, true, true }, { 9.9e-7, false, true }, { 0, false, false },
                     { 0, true, false }, { 2e-6, false, false }, { 2e-6, true, false } } )
            {
                SCOPED_TRACE( test_case.offset );
                SCOPED_TRACE( test_case.one_surface );
                const auto surfaces =
                    touching_fans( test_case.offset, test_case.one_surface );
                const auto graph = internal::find_conflicts( meshes_of( surfaces ) );
                ASSERT_EQ( graph.has_value(), test_case.conflict );
                if( !test_case.conflict )
                {
                    continue;
                }
                const auto& conflict_graph = **graph;
                // All four polygons, both triangles of each fan, are vertices of the graph.
                ASSERT_EQ( conflict_graph.graph().nb_vertices(), 4 );
                std::vector< index_t > vertices( 4 );
                std::iota( vertices.begin(), vertices.end(), 0 );
                // The zone over every vertex must list every input polygon. Both sides are sorted
                // as (id, polygon) pairs because the zone map and the input order differ.
                const auto zone = conflict_graph.component_elements( vertices );
                std::vector< std::pair< uuid, index_t > > polygons;
                for( const auto& [surface, list] : zone.surfaces )
                {
                    for( const auto polygon : list )
                    {
                        polygons.emplace_back( surface, polygon );
                    }
                }
                std::sort( polygons.begin(), polygons.end() );
                std::vector< std::pair< uuid, index_t > > every_polygon;
                for( const auto& surface : surfaces )
                {
                    for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
                    {
                        every_polygon.emplace_back( surface->id(), polygon );
                    }
                }
                std::sort( every_polygon.begin(), every_polygon.end() );
                EXPECT_EQ( polygons, every_polygon );
                // One zone: the four polygons are connected by conflicts.
                std::vector< index_t > component( 4 );
                std::iota( component.begin(), component.end(), 0 );
                const std::function< index_t( index_t ) > root = [&]( index_t v ) {
                    return component[v] == v ? v : root( component[v] );
                };
                for( index_t edge = 0; edge < conflict_graph.graph().nb_edges(); edge++ )
                {
                    const auto ends = conflict_graph.graph().edge_vertices( edge );
                    component[root( ends[0] )] = root( ends[1] );
                }
                for( const auto v : vertices )
                {
                    // Every vertex sharing the root of vertex 0 means the edges connect all four.
                    EXPECT_EQ( root( v ), root( 0 ) );
                }
            }
        }

        /// Meshes of one search, owned.
        struct Scene
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;

            // The pointers borrow from this Scene, so the Scene must stay alive while the returned
            // meshes are used, as scene does during the search below.
            internal::ModelerMeshes meshes() const
            {
                auto result = meshes_of( surfaces );
                for( const auto& curve : curves )
                {
                    result.curves.push_back( curve.get() );
                }
                for( const auto& points : point_sets )
                {
                    result.point_sets.push_back( points.get() );
                }
                return result;
            }
        };

        TEST_F( ConflictFinderTest, ElementsJustBeyondTheToleranceAreApartFarFromTheOrigin )
        {
            // Each configuration puts two elements of overlapping boxes a
            // gap apart (the distance between them is gap times the
            // factor); close when that distance is at most 1e-6. Far from
            // the origin the coordinates carry fewer digits below the
            // tolerance, which must not turn a decision.
            struct Configuration
            {
                const char* name;
                double factor;
                std::function< Scene( const Point< 3 >&, double ) > build;
            };
            // The factor turns the gap into the true distance. For the skew curve edges, the
            // second edge passes through (0.5, 0, gap) with direction (0, 1, -1), which lies gap /
            // sqrt(2) from the x axis. A distance of 1e-6 therefore needs a gap of about 1.414e-6.
            const std::vector< Configuration > configurations{
                { "fold over a common edge", 1.,
                    []( const Point< 3 >& o, double gap ) {
                        Scene scene;
                        scene.surfaces.push_back( triangles_surface(
                            { { o + p( 0, 0, 0 ), o + p( 2, 0, 0 ), o + p( 0, 2, 0 ) } } ) );
                        scene.surfaces.push_back( triangles_surface(
                            { { o + p( 2, 0, 0 ), o + p( 0, 0, 0 ), o + p( 0.5, 0.5, gap ) } } ) );
                        return scene;
                    } },
                { "over a common vertex", 1.,
                    []( const Point< 3 >& o, double gap ) {
                        Scene scene;
                        scene.surfaces.push_back( triangles_surface(
                            { { o + p( 0, 0, 0 ), o + p( 2, 0, 0 ), o + p( 0, 2, 0 ) } } ) );
                        scene.surfaces.push_back( triangles_surface( { { o + p( 0, 0, 0 ),
                            o + p( 1, 0.2, gap ), o + p( 0.2, 1, gap ) } } ) );
                        return scene;
                    } },
                { "facing triangles", 1.,
                    []( const Point< 3 >& o, double gap ) {
                        Scene scene;
                        for( const auto& surface : facing_triangles( gap ) )
                        {
                            std::vector< TriangleCorners > moved;
                            const auto triangle = surface->triangle( 0 );
                            const auto& v = triangle.vertices();
                            moved.push_back( { o + v[0], o + v[1], o + v[2] } );
                            scene.surfaces.push_back( triangles_surface( moved ) );
                        }
                        return scene;
                    } },
                { "corner over a triangle", 1.,
                    []( const Point< 3 >& o, double gap ) {
                        Scene scene;
                        scene.surfaces.push_back( triangles_surface(
                            { { o + p( 0, 0, 0 ), o + p( 2, 0, 0 ), o + p( 0, 2, 0 ) } } ) );
                        scene.point_sets.push_back( test::point_set( { o + p( 0.5, 0.5, gap ) } ) );
                        return scene;
                    } },
                { "skew curve edges", 1. / std::sqrt( 2. ),
                    []( const Point< 3 >& o, double gap ) {
                        Scene scene;
                        scene.curves.push_back( test::curve( { o + p( 0, 0, 0 ), o + p( 1, 0, 0 ) } ) );
                        scene.curves.push_back( test::curve(
                            { o + p( 0.5, -1, gap + 1 ), o + p( 0.5, 1, gap - 1 ) } ) );
                        return scene;
                    } },
            };
            // The second offset puts coordinates near 6e6, where neighbouring doubles are roughly
            // 1e-9 apart, about a thousandth of the tolerance.
            for( const auto& offset :
                { p( 0, 0, 0 ), p( 3e5, 6e6, -1e3 ) } )
            {
                for( const auto& configuration : configurations )
                {
                    // 0.95e-6 and 1.05e-6 sit 5% on either side of 1e-6, and the outer values sit
                    // well inside and well outside it.
                    for( const double distance : { 0.5e-6, 0.95e-6, 1.05e-6, 1.5e-6, 5e-6 } )
                    {
                        SCOPED_TRACE( testing::Message() << configuration.name << ", offset "
                                                         << offset.string() << ", distance "
                                                         << distance );
                        const auto scene =
                            configuration.build( offset, distance / configuration.factor );
                        const auto graph = internal::find_conflicts( scene.meshes() );
                        // GLOBAL_EPSILON is the length tolerance, so a graph is expected exactly
                        // for the distances at or under it.
                        ASSERT_EQ( graph.has_value(), distance <= GLOBAL_EPSILON );
                        if( graph )
                        {
                            // Each configuration has exactly one pair of elements, so a found
                            // graph must hold exactly one edge.
                            EXPECT_EQ( ( *graph )->graph().nb_edges(), 1u );
                        }
                    }
                }
            }
        }

        /// Brute force: two elements conflict when an edge of one comes
        /// within 1e-6 of the other triangle (an exact meeting is at 0).
        double triangle_triangle_distance( const Triangle< 3 >& a, const Triangle< 3 >& b )
        {
            double distance = std::numeric_limits< double >::max();
            // The closest points of two triangles lie on an edge of one of them, and a crossing
            // shows up as an edge meeting the other triangle at distance 0. So the minimum over
            // the six edge-to-triangle distances, three each way, is the triangle distance.
            for( const auto* pair : { &a, &b } )
            {
                const auto& from = *pair;
                const auto& to = pair == &a ? b : a;
                for( const auto e : { 0, 1, 2 } )
                {
                    const Segment< 3 > segment{ from.vertices()[e],
                        from.vertices()[( e + 1 ) % 3] };
                    distance = std::min(
                        distance, std::get< 0 >( segment_triangle_distance( segment, to ) ) );
                }
            }
            return distance;
        }

        TEST_F( ConflictFinderTest, RandomTrianglesMatchBruteForce )
        {
            // The fixed seed makes every run draw the same triangles.
            std::mt19937 generator{ 24 };
            std::uniform_real_distribution< double > coordinate{ 0., 1. };
            // Each run has 3 surfaces of 8 triangles, so 24 triangles and 276 brute-force pairs,
            // counting pairs inside one surface too.
            for( int run = 0; run < 5; run++ )
            {
                SCOPED_TRACE( run );
                std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
                std::vector< std::pair< ElementKey, Triangle< 3 > > > all;
                for( int s = 0; s < 3; s++ )
                {
                    std::vector< TriangleCorners > triangles;
                    for( int t = 0; t < 8; t++ )
                    {
                        const auto centre = p( coordinate( generator ),
                            coordinate( generator ), coordinate( generator ) );
                        TriangleCorners corners;
                        for( auto& corner : corners )
                        {
                            // Each corner lies within ±0.15 of the centre along every axis, so the
                            // triangles are small and mostly apart, but some overlap.
                            corner = centre
                                     + Vector< 3 >{ { 0.3 * ( coordinate( generator ) - 0.5 ),
                                         0.3 * ( coordinate( generator ) - 0.5 ),
                                         0.3 * ( coordinate( generator ) - 0.5 ) } };
                        }
                        triangles.push_back( corners );
                    }
                    surfaces.push_back( triangles_surface( triangles ) );
                    // The brute force reads each triangle back from the surface, so it uses the
                    // mesh's own points and polygon numbering, as the search does.
                    for( index_t t = 0; t < surfaces.back()->nb_polygons(); t++ )
                    {
                        all.emplace_back( ElementKey{ "Surface", surfaces.back()->id(), t },
                            surfaces.back()->triangle( t ) );
                    }
                }
                std::set< Conflict > expected;
                for( std::size_t i = 0; i < all.size(); i++ )
                {
                    // j starts at i + 1, so each unordered pair is tested once.
                    for( std::size_t j = i + 1; j < all.size(); j++ )
                    {
                        if( triangle_triangle_distance( all[i].second, all[j].second )
                            <= GLOBAL_EPSILON )
                        {
                            expected.emplace( std::min( all[i].first, all[j].first ),
                                std::max( all[i].first, all[j].first ) );
                        }
                    }
                }
                const auto graph = internal::find_conflicts( meshes_of( surfaces ) );
                // No graph is expected exactly when the brute force finds no pair.
                ASSERT_EQ( graph.has_value(), !expected.empty() );
                if( graph )
                {
                    EXPECT_EQ( conflicts( **graph ), expected );
                }
            }
        }

        /// A wavy grid of n x n squares over [0, n]^2, each square two
        /// triangles; the height at (x, y) is given.
        template < typename Height >
        std::unique_ptr< TriangulatedSurface< 3 > > wavy_grid( index_t n, const Height& height )
        {
            std::vector< TriangleCorners > triangles;
            const auto at = [&height]( index_t i, index_t j ) {
                const auto x = static_cast< double >( i );
                const auto y = static_cast< double >( j );
                return p( x, y, height( x, y ) );
            };
            // Each of the n × n squares is split along its diagonal from (i, j) to (i + 1, j + 1),
            // giving 2n² triangles; for n = 24 that is 1152. Heights are sampled at integer grid
            // points only.
            for( index_t j = 0; j < n; j++ )
            {
                for( index_t i = 0; i < n; i++ )
                {
                    triangles.push_back( { at( i, j ), at( i + 1, j ), at( i + 1, j + 1 ) } );
                    triangles.push_back( { at( i, j ), at( i + 1, j + 1 ), at( i, j + 1 ) } );
                }
            }
            return triangles_surface( triangles );
        }

        /// A sheet over the grid: a plane at z = 1 with a
        /// dip of depth 2 around each centre.
        std::unique_ptr< TriangulatedSurface< 3 > > dipping_sheet(
            index_t n, const std::vector< std::pair< double, double > >& centres )
        {
            return wavy_grid( n, [&centres]( double x, double y ) {
                double z = 1.;
                for( const auto& [cx, cy] : centres )
                {
                    // Each dip subtracts a Gaussian of width given by r² / 4. At a centre z ≈ 1 -
                    // 2 = -1, at distance 2 it is about 1 - 2e⁻¹ ≈ 0.26, and far away it stays
                    // near 1. The sheet thus crosses a horizon lying within ±0.2 around each dip.
                    z -= 2. * std::exp( -( ( x - cx ) * ( x - cx ) + ( y - cy ) * ( y - cy ) ) / 4. );
                }
                return z;
            } );
        }

        /// A graph's vertices (as elements) and edges in their order, empty
        /// for no graph: two searches gave the same graph when these are
        /// equal.
        struct GraphContent
        {
            std::vector< ElementKey > vertices;
            std::vector< std::array< index_t, 2 > > edges;

            // Both lists are compared in order, so equality demands the same vertex numbering and
            // edge order, stricter than equal sets of pairs.
            bool operator==( const GraphContent& other ) const
            {
                return vertices == other.vertices && edges == other.edges;
            }
        };

        // Returns empty lists when there is no graph. Otherwise it lists vertices as element keys
        // in vertex order and edges as vertex index pairs in edge order.
        GraphContent content(
            const std::optional< std::unique_ptr< internal::ConflictGraph > >& found )
        {
            GraphContent result;
            if( !found )
            {
                return result;
            }
            const auto& graph = **found;
            for( index_t v = 0; v < graph.graph().nb_vertices(); v++ )
            {
                result.vertices.push_back( key( graph.element( v ) ) );
            }
            for( index_t e = 0; e < graph.graph().nb_edges(); e++ )
            {
                result.edges.push_back( graph.graph().edge_vertices( e ) );
            }
            return result;
        }

        TEST_F( ConflictFinderTest, GraphDoesNotDependOnTheNumberOfThreads )
        {
            // Enough elements for the pair search to be split into many
            // jobs: a horizon, a sheet dipping through it in a few places,
            // a curve lying on the horizon's vertices and crossing the
            // sheet, and points on both surfaces and on the curve.
            constexpr index_t n = 24;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( wavy_grid( n, []( double x, double y ) {
                return 0.2 * std::sin( 0.3 * x ) * std::cos( 0.2 * y );
            } ) );
            surfaces.push_back( dipping_sheet( n, { { 6., 6. }, { 15., 18. }, { 20., 5. } } ) );
            std::vector< Point< 3 > > curve_points;
            std::vector< Point< 3 > > corner_points;
            for( index_t i = 0; i <= n; i++ )
            {
                const auto t = static_cast< double >( i );
                // The curve descends from z = 0.5 at t = 0 to z = 0.02 at t = 24 while running
                // diagonally across both grids.
                curve_points.push_back( p( t, 0.5 * t, 0.5 - 0.02 * t ) );
                // Inside a triangle of either surface, and beside the middle
                // of a curve edge.
                const auto& surface = *surfaces[i % 2];
                // (37 i) mod the polygon count spreads the picks over the grid, and i % 2
                // alternates the surface. A barycenter lies inside its triangle, at distance 0
                // from it.
                corner_points.push_back(
                    surface.triangle( ( 37 * i ) % surface.nb_polygons() ).barycenter() );
                // For i < n this is the midpoint of the curve edge from point i to point i + 1,
                // raised by 1e-7 in z.
                corner_points.push_back(
                    p( t + 0.5, 0.5 * t + 0.25, 0.5 - 0.02 * t - 0.01 + 1e-7 ) );
            }
            const auto curve = test::curve( curve_points );
            const auto points = test::point_set( corner_points );
            auto meshes = meshes_of( surfaces );
            meshes.curves.push_back( curve.get() );
            meshes.point_sets.push_back( points.get() );

            // A task_arena caps the parallel work run inside execute at nb_threads, so the search
            // is repeated under different amounts of parallelism.
            const auto search = [&meshes]( int nb_threads ) {
                GraphContent found;
                tbb::task_arena arena{ nb_threads };
                arena.execute( [&] { found = content( internal::find_conflicts( meshes ) ); } );
                return found;
            };
            const auto serial = search( 1 );
            // More than 50 edges ensures the serial search found a substantial graph before the
            // other runs are compared with it.
            ASSERT_GT( serial.edges.size(), 50u );
            for( const auto nb_threads : { 2, 8 } )
            {
                SCOPED_TRACE( nb_threads );
                const auto parallel = search( nb_threads );
                EXPECT_EQ( parallel.vertices, serial.vertices );
                EXPECT_EQ( parallel.edges, serial.edges );
            }
            // Points, curve edges and polygons should all appear among the vertices, so every kind
            // of element goes through the comparison.
            std::set< std::string > kinds_found;
            for( const auto& vertex : serial.vertices )
            {
                kinds_found.insert( std::get< 0 >( vertex ) );
            }
            EXPECT_EQ( kinds_found, ( std::set< std::string >{ "Corner", "Line", "Surface" } ) );
        }

        TEST_F( ConflictFinderTest, RememberedSearchGivesTheFreshSearchGraphAfterEdits )
        {
            // A search remembers the triangles it found in no conflict; the
            // next search, after edits, must give what a search without
            // memory gives. The edits: the horizon's triangles renumbered
            // (reversed) and a few removed, the sheet's dips moved, and a new
            // surface listed first whose vertex lies 1e-7 from a horizon
            // vertex, so that the merge of vertices moves that horizon
            // vertex onto the new one and renames the vertices of the
            // untouched horizon triangles around it.
            constexpr index_t n = 20;
            const auto height = []( double x, double y ) {
                return 0.2 * std::sin( 0.3 * x ) * std::cos( 0.2 * y );
            };
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > before;
            before.push_back( wavy_grid( n, height ) );
            before.push_back( dipping_sheet( n, { { 6., 6. }, { 15., 15. } } ) );
            std::vector< TriangleCorners > horizon;
            // t-- > 0 walks the polygons from the last down to 0, reversing their order. Skipping
            // t % 97 == 5 drops polygons 5, 102, 199 and so on, nine of the 800 for n = 20.
            for( index_t t = before[0]->nb_polygons(); t-- > 0; )
            {
                if( t % 97 != 5 )
                {
                    const auto corner = [&before, t]( local_index_t v ) {
                        return before[0]->point( before[0]->polygon_vertex( { t, v } ) );
                    };
                    horizon.push_back( { corner( 0 ), corner( 1 ), corner( 2 ) } );
                }
            }
            // 1e-7 along x from the horizon's grid point (3, 3), well within the tolerance.
            const auto near = p( 3. + 1e-7, 3., height( 3., 3. ) );
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > after;
            after.push_back( triangles_surface(
                { { near, p( 3.3, 3.1, 0.5 ), p( 3.1, 3.3, -0.5 ) } } ) );
            after.push_back( triangles_surface( horizon ) );
            after.push_back( dipping_sheet( n, { { 6., 6. }, { 12., 16. } } ) );

            // The reference graph comes from a search on the edited meshes without any memory.
            const auto fresh = content( internal::find_conflicts( meshes_of( after ) ) );
            ASSERT_GT( fresh.edges.size(), 20u );
            std::set< uuid > meshes_in_conflict;
            for( const auto& vertex : fresh.vertices )
            {
                meshes_in_conflict.insert( std::get< 1 >( vertex ) );
            }
            // The new surface, the horizon and the sheet all have elements in conflict, so the
            // edits affect every mesh.
            ASSERT_EQ( meshes_in_conflict.size(), 3u );
            for( const int nb_threads : { 1, 8 } )
            {
                SCOPED_TRACE( nb_threads );
                tbb::task_arena arena{ nb_threads };
                arena.execute( [&] {
                    // A new memory per thread count, so each arena starts from an empty memory.
                    internal::ConflictSearchMemory memory;
                    // The first search with memory, on the unedited meshes, must already match a
                    // memoryless search before the memory is used on the edited ones.
                    EXPECT_EQ( content( internal::find_conflicts( meshes_of( before ), memory ) ),
                        content( internal::find_conflicts( meshes_of( before ) ) ) );
                    EXPECT_EQ(
                        content( internal::find_conflicts( meshes_of( after ), memory ) ), fresh );
                    // And once more: the memory of a search that skipped
                    // tests serves the next one as well.
                    EXPECT_EQ(
                        content( internal::find_conflicts( meshes_of( after ), memory ) ), fresh );
                } );
            }
        }

        TEST_F( ConflictFinderTest, OnlyASearchThatFindsNothingHandsOverItsMergeForTheModelBuild )
        {
            // Two surfaces sharing an edge at a right angle, one vertex of
            // the first closer than 1e-6 to nothing: neighbours through
            // shared vertices, in no conflict.
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > quiet;
            // Two unit squares, one in z = 0 and one in y = 0, sharing the edge from (0, 0, 0) to
            // (1, 0, 0). That makes 6 distinct points and 4 triangles, the counts checked on the
            // merge below.
            quiet.push_back( triangles_surface( { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) },
                { p( 1, 0, 0 ), p( 1, 1, 0 ), p( 0, 1, 0 ) } } ) );
            quiet.push_back( triangles_surface( { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 0, 1 ) },
                { p( 1, 0, 0 ), p( 1, 0, 1 ), p( 0, 0, 1 ) } } ) );
            std::vector< const SurfaceMesh< 3 >* > inputs{ quiet[0].get(), quiet[1].get() };
            // The model's triangles behind each input polygon, by corner
            // points: the builds are compared through them.
            const auto triangles_of_inputs = [&quiet]( const BRep& model,
                                                 const ModelMappings& mappings ) {
                std::vector< std::vector< std::array< Point< 3 >, 3 > > > result;
                for( const auto& surface : quiet )
                {
                    for( index_t t = 0; t < surface->nb_polygons(); t++ )
                    {
                        auto& triangles = result.emplace_back();
                        for( const auto& output :
                            mappings.mesh_elements_mapping.surfaces.in2out( { surface->id(), t } ) )
                        {
                            const auto& mesh = model.surface( output.mesh_id ).mesh();
                            std::array< Point< 3 >, 3 > corners;
                            for( const local_index_t v : { 0, 1, 2 } )
                            {
                                corners[v] =
                                    mesh.point( mesh.polygon_vertex( { output.element, v } ) );
                            }
                            triangles.push_back( corners );
                        }
                    }
                }
                return result;
            };
            for( const int nb_threads : { 1, 8 } )
            {
                SCOPED_TRACE( nb_threads );
                tbb::task_arena arena{ nb_threads };
                arena.execute( [&] {
                    internal::ConflictSearchMemory memory;
                    // find_conflicts fills this when its search finds nothing.
                    std::optional< detail::SurfaceMerge > merge;
                    // No conflict graph is returned for the quiet meshes, yet a merge of all 6
                    // vertices and 4 polygons is handed over.
                    ASSERT_FALSE( internal::find_conflicts( meshes_of( quiet ), memory, merge ) );
                    ASSERT_TRUE( merge.has_value() );
                    EXPECT_EQ( merge->surface->nb_vertices(), 6u );
                    EXPECT_EQ( merge->surface->nb_polygons(), 4u );
                    const auto [fresh, fresh_mappings] =
                        detail::build_brep_from_meshes( {}, {}, inputs );
                    const auto [reused, reused_mappings] =
                        detail::build_brep_from_meshes( {}, {}, inputs, std::move( *merge ) );
                    EXPECT_EQ( reused.nb_corners(), fresh.nb_corners() );
                    EXPECT_EQ( reused.nb_lines(), fresh.nb_lines() );
                    EXPECT_EQ( reused.nb_surfaces(), fresh.nb_surfaces() );
                    EXPECT_EQ( triangles_of_inputs( reused, reused_mappings ),
                        triangles_of_inputs( fresh, fresh_mappings ) );
                    // A search that finds conflicts leaves no merge behind,
                    // not even the one of an earlier search.
                    ASSERT_FALSE( internal::find_conflicts( meshes_of( quiet ), memory, merge ) );
                    ASSERT_TRUE( merge.has_value() );
                    const auto crossing = facing_triangles( 1e-7 );
                    // The facing triangles 1e-7 apart conflict, which leaves the merge empty even
                    // though it held a value just before.
                    ASSERT_TRUE( internal::find_conflicts( meshes_of( crossing ), memory, merge ) );
                    EXPECT_FALSE( merge.has_value() );
                } );
            }
        }
    } // namespace
} // namespace orvane
