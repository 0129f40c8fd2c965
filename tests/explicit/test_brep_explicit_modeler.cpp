/*
 * Exercises BRepExplicitModeler and its helper types. It checks counting and moving problematic
 * elements, and turning remaining input elements into component elements inside the typed
 * exception. It also checks storing surface clones, refusing a duplicate uuid, and building models
 * from conformal, crossing and merge-degenerated input. Further tests cover identical results on
 * one and on eight threads, skipping surface mappings, and releasing stored surfaces. Helpers
 * build a fixed box, a faulted horizon scene and digests of surface coordinates, so that two
 * builds can be compared exactly. Tests using the fixture initialize the library first; the two
 * ProblematicElementsTest cases do not.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep.hpp>

#include <explicit/brep_explicit_modeler.hpp>
#include <explicit/explicit_brep_library.hpp>
#include <explicit/problematic_elements.hpp>
#include <explicit/zone_integration.hpp>

#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/surface_checks.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace orvane
{
    namespace
    {
        using Origins = internal::ElementOriginList;

        class BRepExplicitModelerTest : public ::testing::Test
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

        // Every modeler in these tests is given this box, from -10 to 10 on each axis.
        BoundingBox< 3 > unit_box()
        {
            BoundingBox< 3 > box;
            box.add_point( p( -10, -10, -10 ) );
            box.add_point( p( 10, 10, 10 ) );
            return box;
        }

        // Only exceptions derived from std::exception are caught; a call that returns gives the
        // text no exception, which contains none of the words searched for.
        std::string message_of( const std::function< void() >& call )
        {
            try
            {
                call();
            }
            catch( const std::exception& error )
            {
                return error.what();
            }
            return "no exception";
        }

        TEST( ProblematicElementsTest, CountAndMove )
        {
            internal::ProblematicElements elements;
            const uuid mesh;
            elements.surfaces[mesh] = { 3, 3, 5 };
            elements.lines[uuid{}] = {};
            elements.corners[uuid{}] = { 0 };
            // count adds up list entries: 3 surface polygons (the repeated 3 included), 0 line
            // entries and 1 corner entry give 4.
            EXPECT_EQ( elements.count(), 4 );
            internal::ProblematicElements moved{ std::move( elements ) };
            EXPECT_EQ( moved.count(), 4 );
            // A moved-from object must be left with empty maps, which the later count of 0 on
            // moved also checks.
            EXPECT_TRUE( elements.surfaces.empty() );
            EXPECT_TRUE( elements.lines.empty() );
            EXPECT_TRUE( elements.corners.empty() );
            internal::ProblematicElements assigned;
            assigned = std::move( moved );
            EXPECT_EQ( assigned.surfaces.at( mesh ), ( std::vector< index_t >{ 3, 3, 5 } ) );
            EXPECT_EQ( moved.count(), 0 );
        }

        TEST( ProblematicElementsTest, RemainingExceptionConvertsToComponentElements )
        {
            const uuid mesh;
            const uuid first_component;
            const uuid second_component;
            ModelMappings mappings;
            // Polygon 0 was split over two components, polygon 1 went to one.
            mappings.mesh_elements_mapping.surfaces.map(
                { mesh, 0 }, { first_component, 7 } );
            mappings.mesh_elements_mapping.surfaces.map(
                { mesh, 0 }, { second_component, 2 } );
            mappings.mesh_elements_mapping.surfaces.map(
                { mesh, 1 }, { first_component, 8 } );
            internal::ProblematicElements elements;
            elements.surfaces[mesh] = { 0, 1 };
            elements.surfaces[uuid{}] = {};
            // Polygon 0 turns into two component elements and polygon 1 into one, giving 3
            // remaining: 7 and 8 on the first component and 2 on the second. The empty list under
            // another uuid adds nothing.
            const BRepExplicitModelerRemainingException error{ BRep{},
                ModelMappings{ mappings }, elements };
            // The message is fixed text that does not list the elements.
            EXPECT_STREQ( error.what(),
                "[BRepExplicitModeler::build] There are remaining elements (polygons "
                "and/or edges) that are still invalid (intersecting other elements)." );
            EXPECT_EQ( error.remaining.count(), 3 );
            EXPECT_EQ( error.remaining.surfaces.at( first_component ),
                ( std::vector< index_t >{ 7, 8 } ) );
            EXPECT_EQ( error.remaining.surfaces.at( second_component ),
                ( std::vector< index_t >{ 2 } ) );

            // Polygon 2 has no mapping, and the conversion throws std::out_of_range instead of
            // dropping it.
            internal::ProblematicElements unknown;
            unknown.surfaces[mesh] = { 2 };
            EXPECT_THROW( BRepExplicitModelerRemainingException(
                              BRep{}, ModelMappings{ mappings }, unknown ),
                std::out_of_range );
        }

        TEST_F( BRepExplicitModelerTest, StoresTracedClonesWithRebuiltAdjacencies )
        {
            auto surface = test::rectangle( 0, 0, 1, 1, 0, 2 );
            {
                // Wrong adjacencies on the input: the clone recomputes them.
                auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
                builder->set_polygon_adjacent( { 0, 0 }, 5 );
                builder->unset_polygon_adjacent( { 1, 0 } );
                builder->unset_polygon_adjacent( { 1, 1 } );
                builder->unset_polygon_adjacent( { 1, 2 } );
            }
            const auto expected = test::rectangle( 0, 0, 1, 1, 0, 2 );
            BRepExplicitModeler modeler{ unit_box() };
            modeler.add_triangulated_surface( *surface );
            // Freeing the input right after adding it shows that the stored clone does not depend
            // on it.
            surface.reset();
            const auto stored = modeler.surfaces();
            ASSERT_EQ( stored.size(), 1 );
            const auto& clone = *stored[0];
            ASSERT_EQ( clone.nb_polygons(), expected->nb_polygons() );
            // The result is dereferenced below, so the clone must carry this polygon attribute.
            const auto origins =
                clone.polygon_attribute_manager().find_attribute< Origins >(
                    "mesh_element_origin" );
            for( index_t polygon = 0; polygon < clone.nb_polygons(); polygon++ )
            {
                // Each clone polygon's origin list holds just its own input index.
                EXPECT_EQ( origins->value( polygon ), Origins{ polygon } );
                for( const local_index_t edge : { 0, 1, 2 } )
                {
                    EXPECT_EQ( clone.polygon_adjacent( { polygon, edge } ),
                        expected->polygon_adjacent( { polygon, edge } ) )
                        << polygon << " " << edge;
                }
            }
        }

        TEST_F( BRepExplicitModelerTest, RefusesASecondSurfaceWithTheSameUuid )
        {
            BRepExplicitModeler modeler{ unit_box() };
            const auto surface = test::rectangle( 0, 0, 1, 1, 0, 1 );
            modeler.add_triangulated_surface( *surface );
            // The refusal message must name the repeated uuid, and the modeler keeps only the
            // first surface.
            const auto duplicate = message_of(
                [&] { modeler.add_triangulated_surface( *surface ); } );
            EXPECT_NE( duplicate.find( surface->id().string() ), std::string::npos );
            EXPECT_NE( duplicate.find( "already stored" ), std::string::npos );

            EXPECT_EQ( modeler.surfaces().size(), 1 );
        }

        TEST_F( BRepExplicitModelerTest, ConformalLayeredBoxGivesAValidModel )
        {
            const auto surfaces = test::layered_box( 2 );
            BRepExplicitModeler modeler{ unit_box() };
            for( const auto& surface : surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            const auto [model, mappings] = modeler.build();
            EXPECT_TRUE( test::is_valid_brep( model ) );
            // The fault's foot and head split the bottom, the top and the
            // four bands of the two sides it meets: ten more surfaces.
            EXPECT_EQ( model.nb_surfaces(), surfaces.size() + 10 );
            // Every input polygon maps, under its own index, to a polygon of
            // a model surface, and nothing else is mapped.
            index_t nb_polygons{ 0 };
            for( const auto& surface : surfaces )
            {
                for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
                {
                    const auto& outputs = mappings.mesh_elements_mapping.surfaces.in2out(
                        { surface->id(), polygon } );
                    // In this conformal scene each input polygon maps to exactly one output
                    // polygon, so none is split.
                    ASSERT_EQ( outputs.size(), 1 );
                    EXPECT_TRUE( model.has_surface( outputs[0].mesh_id ) );
                }
                nb_polygons += surface->nb_polygons();
            }
            EXPECT_EQ( mappings.mesh_elements_mapping.surfaces.size_in(), nb_polygons );
        }

        TEST_F( BRepExplicitModelerTest, CrossingInputIsResolvedByDefault )
        {
            BRepExplicitModeler modeler{ unit_box() };
            const auto horizontal = test::rectangle( 0, 0, 1, 1, 0, 1 );
            // The triangle runs from z = -1 to z = 1 through the rectangle's plane, so the two
            // surfaces intersect. Only loose bounds are asserted: at least the two surfaces and at
            // least one line.
            const auto crossing = test::triangles_surface(
                { { p( 0.3, 0.2, -1 ), p( 0.3, 0.2, 1 ), p( 0.7, 0.3, 0 ) } } );
            modeler.add_triangulated_surface( *horizontal );
            modeler.add_triangulated_surface( *crossing );
            const auto [model, mappings] = modeler.build();
            EXPECT_GE( model.nb_surfaces(), 2 );
            EXPECT_GT( model.nb_lines(), 0 );
        }

        TEST_F( BRepExplicitModelerTest, PolygonsLostInTheMergeAreDeleted )
        {
            // A sliver whose two vertices 1e-8 apart merge: the search
            // reports it lost, the pass deletes it as degenerate, and the
            // second search finds nothing.
            const auto surface = test::triangles_surface(
                { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) },
                    { p( 0, 1, 0 ), p( 1, 0, 0 ), p( 1, 1, 0 ) },
                    { p( 1, 1, 0 ), p( 1, 0, 0 ), p( 1 + 1e-8, 0, 0 ) } } );
            BRepExplicitModeler modeler{ unit_box() };
            modeler.add_triangulated_surface( *surface );
            const auto [model, mappings] = modeler.build();
            // After the build the stored surface has lost the sliver, leaving its two other
            // triangles.
            EXPECT_EQ( modeler.surfaces()[0]->nb_polygons(), 2 );
            const auto& surfaces = mappings.mesh_elements_mapping.surfaces;
            EXPECT_EQ( surfaces.in2out( { surface->id(), 0 } ).size(), 1 );
            EXPECT_EQ( surfaces.in2out( { surface->id(), 1 } ).size(), 1 );
            // The deleted polygon 2 is not a key of the mapping at all, rather than a key with no
            // outputs.
            EXPECT_FALSE( surfaces.in2out().contains( { surface->id(), 2 } ) );
        }

        TEST_F( BRepExplicitModelerTest, PolygonsCollapsedByTheMergeFailAsRemainingElements )
        {
            // The second surface's triangle has two vertices 1.5e-6 apart,
            // each within 1e-6 of the first surface's corner at (5, 5, 0):
            // the merge collapses it, but its smallest height (1.5e-6) keeps
            // it from being removed as degenerate. It does not reach the
            // model; the first surface's triangle, whose corner the merge
            // joins with a vertex at another point, is what the typed
            // exception shows.
            const auto corner = test::triangles_surface(
                { { p( 5, 5, 0 ), p( 4, 4, 0 ), p( 6, 4, 0 ) } } );
            const auto collapsing = test::triangles_surface(
                { { p( 5 - 0.75e-6, 5, 0 ), p( 5 + 0.75e-6, 5, 0 ), p( 5, 6, 0 ) } } );
            BRepExplicitModeler modeler{ unit_box() };
            modeler.add_triangulated_surface( *corner );
            modeler.add_triangulated_surface( *collapsing );
            try
            {
                modeler.build();
                // Reaching this line means build returned normally, which counts as failure.
                FAIL() << "no exception";
            }
            catch( const BRepExplicitModelerRemainingException& error )
            {
                EXPECT_STREQ( error.what(),
                    "[BRepExplicitModeler::build] There are remaining elements (polygons "
                    "and/or edges) that are still invalid (intersecting other elements)." );
                // at(0) takes the first model element of the corner's polygon 0. The exception's
                // brep must hold its surface, and the remaining list must be exactly that one
                // element.
                const auto& in_model = error.mappings.mesh_elements_mapping.surfaces
                                           .in2out( { corner->id(), 0 } )
                                           .at( 0 );
                EXPECT_TRUE( error.brep.has_surface( in_model.mesh_id ) );
                ASSERT_EQ( error.remaining.count(), 1 );
                EXPECT_EQ( error.remaining.surfaces.at( in_model.mesh_id ),
                    std::vector< index_t >{ in_model.element } );
            }
        }

        /// A horizon of 6 x 6 squares (72 triangles) crossed by five dipping
        /// faults that do not meet each other: five conflict zones resolved
        /// side by side, all on the horizon.
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > faulted_horizon()
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( test::rectangle( 0, 0, 6, 6, 0, 6 ) );
            for( const index_t k : { 0, 1, 2, 3, 4 } )
            {
                // Fault k starts at x = 0.55 + 1.17 k, from 0.55 to 5.23. Taking the two vectors
                // as the grid's sides, each fault spans 0.2 in x plus a drift of 0.03 k along its
                // 7-long side from y = -0.5 to 6.5. It spans 1.2 in z across z = 0. Neighbouring
                // faults therefore stay at least 0.97 - 0.03 k, so 0.88, apart.
                const double x = 0.55 + 1.17 * k;
                test::TriangleSoup soup;
                soup.add_grid( p( x - 0.1, -0.5, -0.6 ), Vector< 3 >{ { 0.2, 0., 1.2 } },
                    Vector< 3 >{ { 0.03 * k, 7., 0. } }, 1 );
                surfaces.push_back( soup.mesh() );
            }
            return surfaces;
        }

        /// The stored meshes after a build on a pool of `nb_threads`
        /// threads: every polygon's corner coordinates, surface by surface.
        std::vector< std::vector< double > > built_on( index_t nb_threads )
        {
            // Surfaces are rebuilt on each call, so each run starts from identical input.
            const auto surfaces = faulted_horizon();
            BRepExplicitModeler modeler{ unit_box() };
            for( const auto& surface : surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            // The arena caps at nb_threads the threads that the parallel work inside build may
            // use.
            tbb::task_arena arena{ static_cast< int >( nb_threads ) };
            arena.execute( [&modeler] { modeler.build(); } );
            std::vector< std::vector< double > > result;
            for( const auto* surface : modeler.surfaces() )
            {
                EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
                // One flat list per stored surface: three coordinates for each of the three
                // corners of every triangle.
                auto& coordinates = result.emplace_back();
                for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
                {
                    for( const auto vertex : surface->polygon_vertices( polygon ) )
                    {
                        for( const local_index_t axis : { 0, 1, 2 } )
                        {
                            coordinates.push_back( surface->point( vertex ).value( axis ) );
                        }
                    }
                }
            }
            return result;
        }

        TEST_F( BRepExplicitModelerTest, ZonesResolvedSideBySideGiveTheOneThreadResult )
        {
            const auto reference = built_on( 1 );
            // Six stored surfaces: the horizon and the five faults.
            ASSERT_EQ( reference.size(), 6 );
            // Every fault cut the horizon: more triangles than the 72.
            EXPECT_GT( reference[0].size() / 9, 72 );
            for( const index_t run : { 0, 1, 2 } )
            {
                SCOPED_TRACE( run );
                // Three runs on eight threads must match the one-thread result exactly, double for
                // double and not within a tolerance; repeating gives more chances to catch a
                // result that depends on scheduling.
                const auto result = built_on( 8 );
                ASSERT_EQ( result.size(), reference.size() );
                for( index_t s = 0; s < result.size(); s++ )
                {
                    EXPECT_EQ( result[s].size(), reference[s].size() ) << "surface " << s;
                    EXPECT_TRUE( result[s] == reference[s] ) << "surface " << s;
                }
            }
        }
        /// A model's surfaces in model order, each as its polygons' corner
        /// coordinates, with the number of unique vertices last.
        std::vector< std::vector< double > > model_digest( const BRep& model )
        {
            std::vector< std::vector< double > > result;
            for( const auto& surface : model.surfaces() )
            {
                const auto& mesh = surface.mesh();
                auto& coordinates = result.emplace_back();
                for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
                {
                    for( const auto vertex : mesh.polygon_vertices( polygon ) )
                    {
                        for( const local_index_t axis : { 0, 1, 2 } )
                        {
                            coordinates.push_back( mesh.point( vertex ).value( axis ) );
                        }
                    }
                }
            }
            // The unique vertex count goes last as a one-element list, so equal digests also need
            // the same number of unique vertices.
            result.push_back( { static_cast< double >( model.nb_unique_vertices() ) } );
            return result;
        }

        TEST_F( BRepExplicitModelerTest, SkippedSurfaceMappingsLeaveTheModelAndComponentsAlone )
        {
            const std::vector< std::function<
                std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >() > >
                scenes{ [] { return test::layered_box( 2 ); }, faulted_horizon };
            // Two scenes: the conformal layered box and the faulted horizon.
            for( std::size_t scene = 0; scene < scenes.size(); scene++ )
            {
                SCOPED_TRACE( scene );
                // Both builds start from the same surfaces: the modeler
                // works on clones.
                const auto surfaces = scenes[scene]();
                // Each call makes a fresh modeler from the same inputs, so the made build shares
                // no state with the skipped one.
                const auto build = [&]( detail::SurfaceMappings surface_mappings ) {
                    BRepExplicitModeler modeler{ unit_box() };
                    for( const auto& surface : surfaces )
                    {
                        modeler.add_triangulated_surface( *surface );
                    }
                    return modeler.build( {}, surface_mappings );
                };
                const auto [made_model, made] = build( detail::SurfaceMappings::made );
                // The skipped build runs on a modeler kept in scope, so it can be built again from
                // its stored surfaces below.
                BRepExplicitModeler modeler{ unit_box() };
                for( const auto& surface : surfaces )
                {
                    modeler.add_triangulated_surface( *surface );
                }
                const auto [skipped_model, skipped] =
                    modeler.build( {}, detail::SurfaceMappings::skipped );
                // The two builds must produce identical models, coordinate for coordinate.
                EXPECT_TRUE( model_digest( made_model ) == model_digest( skipped_model ) );
                // The skipped build leaves the input origins out of its
                // model but not out of the stored surfaces: a build made
                // again from them keys its element mappings by them.
                for( const auto& surface : skipped_model.surfaces() )
                {
                    EXPECT_FALSE( surface.mesh().polygon_attribute_manager().attribute_exists(
                        "mesh_element_origin" ) );
                }
                // Rebuilding the same modeler with made mappings must give the same model and the
                // same input keys as the first made build.
                const auto [again_model, again] = modeler.build( {}, detail::SurfaceMappings::made );
                EXPECT_TRUE( model_digest( again_model ) == model_digest( made_model ) );
                EXPECT_EQ( detail::sorted_keys( again.mesh_elements_mapping.surfaces.in2out() ),
                    detail::sorted_keys( made.mesh_elements_mapping.surfaces.in2out() ) );
                // Made mappings must be non-empty, so the zero checks that follow reflect the
                // skipping itself.
                EXPECT_GT( made.mesh_elements_mapping.surfaces.size_in(), 0 );
                EXPECT_GT( made.mesh_vertices_mapping.surfaces.size_in(), 0 );
                EXPECT_EQ( skipped.mesh_elements_mapping.surfaces.size_in(), 0 );
                EXPECT_EQ( skipped.mesh_vertices_mapping.surfaces.size_in(), 0 );
                // Both builds must produce the same kinds of component mapping before each kind is
                // compared.
                ASSERT_EQ( skipped.component_mapping.mapping_types(),
                    made.component_mapping.mapping_types() );
                for( const auto& type : made.component_mapping.mapping_types() )
                {
                    // Component uuids are made afresh by each build: the
                    // two mappings agree on their inputs and their sizes.
                    const auto& expected = made.component_mapping.at( type );
                    const auto& got = skipped.component_mapping.at( type );
                    EXPECT_EQ( detail::sorted_keys( got.in2out() ),
                        detail::sorted_keys( expected.in2out() ) );
                    // size_out counts component uuids, which differ between builds but must be
                    // equally many.
                    EXPECT_EQ( got.size_out(), expected.size_out() );
                }
            }
        }
        TEST_F( BRepExplicitModelerTest, ReleasedSurfacesLeaveTheBuiltModelWhole )
        {
            const auto surfaces = faulted_horizon();
            BRepExplicitModeler modeler{ unit_box() };
            for( const auto& surface : surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            const auto [model, mappings] = modeler.build();
            const auto before = model_digest( model );
            // The digest and validity checks after release show that the built model does not rely
            // on the meshes the modeler let go.
            modeler.release_surfaces();
            EXPECT_TRUE( modeler.surfaces().empty() );
            EXPECT_TRUE( model_digest( model ) == before );
            EXPECT_TRUE( test::is_valid_brep( model ) );
            // The modeler takes new surfaces afterwards, the same uuids too.
            modeler.add_triangulated_surface( *surfaces[0] );
            const auto [again, again_mappings] = modeler.build();
            EXPECT_EQ( again.nb_surfaces(), 1 );
        }

    } // namespace
} // namespace orvane
