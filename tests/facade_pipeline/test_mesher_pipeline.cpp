/*
 * Tests internal::mesh_surfaces, the staged run that takes a BRepExplicitModeler filled with
 * triangulated surfaces through explicit modeling, model building, remeshing, relaxing and
 * cleaning, and returns a model with a mapping from input to output components. Most tests plug in
 * idle surface stages, so that only the driver's own steps change the surfaces. A StageLog hands
 * the run an observer that records each stage name in the order it is reported. The tests check
 * that the surface mapping reaches every input and that the observer sees the stages in run order
 * and none after a stage that throws. They also check that a repaired run can take over the
 * conformal model kept by a usual run through a shared ConformalReuse, and that failures name the
 * input surfaces they concern by name and uuid, with a point nearby.
 */
#include <facade/mesher_pipeline.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/identifier.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>

#include <explicit/brep_explicit_modeler.hpp>
#include <explicit/component_resolution.hpp>
#include <explicit/extracted_meshes.hpp>
#include <explicit/problematic_elements.hpp>
#include <simplex/remeshing_data.hpp>
#include <simplex/surface/surface_remesher_3d.hpp>
#include <simplex/surface/surface_remeshing_driver.hpp>
#include <tests/support/conformal_meshes.hpp>
#include <facade/orvane_tamsel_library.hpp>
#include <simplex/brep_remesher.hpp>

#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/crossing_scenes.hpp>

namespace orvane
{
    namespace
    {
        // Fixture shared by every test below; it only prepares the library before each test.
        class MesherPipelineTest : public ::testing::Test
        {
        protected:
            // Runs before each test body, so every test meets the library in the same initialized
            // state whatever the test order.
            void SetUp() override
            {
                // The same call the host runs before it builds a mesher.
                orvane_tamsel::OrvaneTamselLibrary::initialize();
            }
        };

        /// Surface stages that leave the output surfaces as the driver
        /// hands them over.
        internal::SurfaceStages idle_surface_stages()
        {
            // The first entry is the remesh_surfaces stage that later tests replace with their
            // own. The second takes the model, a geometric modifier and relaxer options. Both
            // ignore their arguments, yet the driver still reports their stages, as the expected
            // stage list below shows.
            return { []( RemeshingData< BRep >& ) {},
                []( BRep&, BRepGeometricModifier&, const internal::SurfaceRelaxerOptions& ) {
                } };
        }

        // Box from (0, 0, 0) to (4, 2, 3). Every modeler in this file is built on it, so all
        // scenes here must fit inside it.
        BoundingBox< 3 > scene_box()
        {
            BoundingBox< 3 > box;
            box.add_point( Point< 3 >{ { 0., 0., 0. } } );
            box.add_point( Point< 3 >{ { 4., 2., 3. } } );
            return box;
        }

        // The surface mapping has one input entry per input surface, and each entry leads only to
        // surfaces the model really holds.
        TEST_F( MesherPipelineTest, SurfaceMappingLeadsFromEveryInputToTheResult )
        {
            // Every input surface is added to the modeler before the run; the run reads them back
            // from the modeler.
            const auto surfaces = test::layered_box( 1 );
            BRepExplicitModeler modeler{ scene_box() };
            for( const auto& surface : surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            // The single option value is the metric. The edge checks below test it as the target
            // length of line edges.
            orvane_tamsel::MesherOptions options{ 0.4 };
            auto [model, mapping] =
                internal::mesh_surfaces( modeler, options, idle_surface_stages() );
            // The mapping is keyed by component type, so the surface part must be present before
            // at() is called on it.
            ASSERT_TRUE( mapping.has_mapping_type( Surface< 3 >::component_type_static() ) );
            const auto& surface_mapping = mapping.at( Surface< 3 >::component_type_static() );
            // size_in equal to the number of inputs means no input surface was dropped from the
            // mapping.
            EXPECT_EQ( surface_mapping.size_in(), surfaces.size() );
            for( const auto& surface : surfaces )
            {
                // One input may lead to several outputs, for example when explicit modeling splits
                // it. Only a non-empty list is required.
                const auto& outputs = surface_mapping.in2out( surface->id() );
                ASSERT_FALSE( outputs.empty() );
                for( const auto& output : outputs )
                {
                    EXPECT_TRUE( model.has_surface( output ) );
                }
            }
            // Corners and lines are remeshed to the metric.
            EXPECT_GT( model.nb_lines(), 0 );
            // Line stages are not stubbed, so lines come out remeshed even though the surfaces
            // stay idle.
            for( const auto& line : model.lines() )
            {
                const auto& mesh = line.mesh();
                // Asserted first, so a line with no edge stops the test instead of passing the
                // loop vacuously.
                ASSERT_GT( mesh.nb_edges(), 0 );
                for( index_t edge = 0; edge < mesh.nb_edges(); edge++ )
                {
                    // The allowed range is a factor of two around the metric: with 0.4, each edge
                    // must be longer than 0.2 and shorter than 0.8.
                    EXPECT_GT( mesh.edge_length( edge ), 0.4 / 2 );
                    EXPECT_LT( mesh.edge_length( edge ), 0.4 * 2 );
                }
            }
        }

        /// Records the name of every stage reported and checks its time.
        struct StageLog
        {
            // Filled in the order the observer is called, so the tests can compare it with an
            // expected sequence.
            std::vector< std::string > stages;

            // The observer keeps a pointer to this log, so the log must outlive the run it
            // observes.
            internal::StageObserver observer()
            {
                // Takes the stage name and the time the stage took, in seconds.
                return [this]( std::string_view stage, double seconds ) {
                    // A negative duration fails the test and prints the stage it was reported for.
                    EXPECT_GE( seconds, 0. ) << stage;
                    // The string_view is copied into a string, so the log stays valid after the
                    // run returns.
                    stages.emplace_back( stage );
                };
            }
        };

        // The observer gets exactly these eleven names in this order: none is skipped, repeated or
        // reordered, the idle stages included.
        TEST_F( MesherPipelineTest, ObserverIsToldEveryStageInRunOrder )
        {
            const auto surfaces = test::layered_box( 1 );
            BRepExplicitModeler modeler{ scene_box() };
            for( const auto& surface : surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            StageLog log;
            const auto [model, mapping] = internal::mesh_surfaces( modeler,
                orvane_tamsel::MesherOptions{ 0.4 }, idle_surface_stages(), log.observer() );
            // "surfaces" and "relax surfaces" are still reported even though the idle stages do
            // nothing.
            const std::vector< std::string > expected{ "explicit modeling", "model building",
                "feature split", "metric", "prepare", "corners", "lines", "surfaces",
                "relax lines", "relax surfaces", "clean" };
            // Whole-vector equality checks the order as well as the count.
            EXPECT_EQ( log.stages, expected );
            // The run still yields surfaces with idle stages, which shows the stage list was not
            // reached by skipping the work.
            EXPECT_GT( model.nb_surfaces(), 0 );
        }

        /// Every surface of the model as its sorted triangles' sorted
        /// corner coordinates; the surfaces sorted too, so that neither
        /// uuids nor the order of the model count.
        std::vector< std::vector< std::array< double, 9 > > > surface_triangles(
            const BRep& model )
        {
            // Two models compare equal here only when they hold the same triangles at exactly the
            // same coordinates, whatever their uuids and orders are.
            std::vector< std::vector< std::array< double, 9 > > > surfaces;
            for( const auto& surface : model.surfaces() )
            {
                // Each surface yields one sorted list of triangles; a surface with no polygon adds
                // an empty list.
                const auto& mesh = surface.mesh();
                std::vector< std::array< double, 9 > > triangles;
                // Only three corners are read per polygon, so the surfaces are taken to be
                // triangulated.
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    std::array< Point< 3 >, 3 > corners;
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        corners[v] = mesh.point( mesh.polygon_vertex( { p, v } ) );
                    }
                    // Sorting the corners makes a triangle's key independent of which vertex the
                    // mesh lists first.
                    std::sort( corners.begin(), corners.end() );
                    std::array< double, 9 > triangle;
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        for( const local_index_t c : { 0, 1, 2 } )
                        {
                            // Corner v, coordinate c goes to index 3 v + c. For example, the y of
                            // the second sorted corner lands at index 4.
                            triangle[3 * v + c] = corners[v].value( c );
                        }
                    }
                    triangles.push_back( triangle );
                }
                // The triangle order inside a surface no longer counts once the list is sorted.
                std::sort( triangles.begin(), triangles.end() );
                surfaces.push_back( std::move( triangles ) );
            }
            // The surface order of the model no longer counts either. The final comparison uses
            // exact double equality.
            std::sort( surfaces.begin(), surfaces.end() );
            return surfaces;
        }

        // The repaired road after a usual run starts from the usual run's
        // conformal model instead of modeling the crossing input again, and
        // ends exactly where a repaired run of its own ends.
        TEST_F( MesherPipelineTest, RepairedRoadReusesTheConformalModelOfTheUsualRun )
        {
            // Seeded scene of crossing planes; seed 0 keeps the test the same on every run.
            const auto scene =
                test::crossing_scene( test::CrossingFamily::random_planes, 0 );
            // The scene's own metric is used, so all three runs below mesh to the same target.
            const orvane_tamsel::MesherOptions options{ scene.metric };
            // Each call builds a new modeler from the same scene. The only state the runs can
            // share is the reuse object passed in.
            const auto run = [&]( internal::SurfaceRoad road, internal::ConformalReuse* reuse,
                                 StageLog& log ) {
                // Built inside the lambda, so a run never sees a modeler that an earlier run has
                // already built.
                BRepExplicitModeler modeler{ scene.box };
                for( const auto& surface : scene.surfaces )
                {
                    modeler.add_triangulated_surface( *surface );
                }
                return internal::mesh_surfaces(
                    modeler, options, idle_surface_stages(), log.observer(), road, reuse );
            };
            // Counts the "explicit modeling" reports: 1 means the run modeled the input itself, 0
            // means it skipped that stage.
            const auto modeled = []( const StageLog& log ) {
                return std::count( log.stages.begin(), log.stages.end(), "explicit modeling" );
            };
            // One reuse object is shared by the usual run, which fills it, and the first repaired
            // run, which takes from it.
            internal::ConformalReuse reuse;
            StageLog usual_log;
            // Only the side effect on reuse matters here; the model of the usual run is thrown
            // away.
            static_cast< void >( run( internal::SurfaceRoad::usual, &reuse, usual_log ) );
            EXPECT_EQ( modeled( usual_log ), 1 );
            // Asserted, because without a kept model the next run has nothing to reuse and the
            // comparisons would be meaningless.
            ASSERT_TRUE( reuse.kept );

            StageLog reused_log;
            const auto reused = run( internal::SurfaceRoad::repaired, &reuse, reused_log );
            // Zero means the repaired run started from the kept model instead of modeling the
            // crossing input again.
            EXPECT_EQ( modeled( reused_log ), 0 );
            // kept turns false once the repaired run has used it, so the same model is not handed
            // to a second run.
            EXPECT_FALSE( reuse.kept );

            StageLog own_log;
            // nullptr gives no reuse, so this repaired run models the scene on its own and serves
            // as the reference.
            const auto own = run( internal::SurfaceRoad::repaired, nullptr, own_log );
            EXPECT_EQ( modeled( own_log ), 1 );
            // Exact equality of sorted coordinates: reusing the model must not change a single
            // triangle of the result.
            EXPECT_EQ( surface_triangles( std::get< 0 >( reused ) ),
                surface_triangles( std::get< 0 >( own ) ) );
            // The mapping still leads from every input to the output.
            const auto& mapping =
                std::get< 1 >( reused ).at( Surface< 3 >::component_type_static() );
            for( const auto& surface : scene.surfaces )
            {
                // Checked on the reused run, since its mapping is the one built without explicit
                // modeling in that same run.
                EXPECT_FALSE( mapping.in2out( surface->id() ).empty() );
            }
        }

        // A stage that throws is never reported, and no stage after it is reported either.
        TEST_F( MesherPipelineTest, StageLeftByAnExceptionIsNotReported )
        {
            const auto surfaces = test::layered_box( 1 );
            BRepExplicitModeler modeler{ scene_box() };
            for( const auto& surface : surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            auto stages = idle_surface_stages();
            // Throws from the "surfaces" stage, which comes right after "lines" in the run order.
            stages.remesh_surfaces = []( RemeshingData< BRep >& ) {
                throw OpenOrvaneException{ "surface stage failed" };
            };
            StageLog log;
            // The exception reaches the caller with its own type, since OpenOrvaneException is the
            // type the stage throws.
            EXPECT_THROW( static_cast< void >( internal::mesh_surfaces( modeler,
                              orvane_tamsel::MesherOptions{ 0.4 }, stages, log.observer() ) ),
                OpenOrvaneException );
            // The list ends at "lines": "surfaces" was started but never finished, so it is
            // missing, and so is every stage after it.
            const std::vector< std::string > expected{ "explicit modeling", "model building",
                "feature split", "metric", "prepare", "corners", "lines" };
            EXPECT_EQ( log.stages, expected );
        }
        // A stage failure is wrapped with the input surface name, its uuid and a point, and the
        // original exception stays nested inside.
        TEST_F( MesherPipelineTest, SurfaceStageFailureNamesTheInputSurfaceAndAPoint )
        {
            // Two apart squares; the remesher fails on the component made
            // from the upper one, whose uuid is not that of any input.
            BRepExplicitModeler modeler{ scene_box() };
            // The remesher below tells the two squares apart by the z of their first point: the
            // upper one is above 2, the lower one is not.
            const auto lower = test::rectangle( 0., 0., 1., 1., 0.5, 2 );
            const auto upper = test::rectangle( 0., 0., 1., 1., 2.5, 2 );
            // Names are set before the squares are added, so the modeler sees them named. The
            // expected message quotes the name.
            IdentifierBuilder{ *lower }.set_name( "lower" );
            IdentifierBuilder{ *upper }.set_name( "upper" );
            modeler.add_triangulated_surface( *lower );
            modeler.add_triangulated_surface( *upper );
            auto stages = idle_surface_stages();
            // Replaces the surface stage with one that remeshes every surface of the model through
            // remesh_listed_surfaces and a factory for each surface.
            stages.remesh_surfaces = []( RemeshingData< BRep >& data ) {
                std::vector< uuid > surfaces;
                for( const auto& surface : data.input.surfaces() )
                {
                    surfaces.push_back( surface.id() );
                }
                internal::remesh_listed_surfaces( data, surfaces,
                    []( RemeshingData< BRep >& remeshing, const Surface< 3 >& surface )
                        -> std::unique_ptr< internal::SurfaceRemesher< RemeshingData< BRep > > > {
                        // The factory throws for the upper component and builds the usual 3D
                        // remesher for every other one.
                        if( surface.mesh().point( 0 ).value( 2 ) > 2. )
                        {
                            throw OpenOrvaneException{ "[Remesher] Upper surface failed" };
                        }
                        // The lower surface still gets a real remesher, so the failure comes from
                        // one surface only.
                        return std::make_unique< internal::SurfaceRemesher3D >(
                            remeshing, surface );
                    } );
            };
            try
            {
                static_cast< void >( internal::mesh_surfaces(
                    modeler, orvane_tamsel::MesherOptions{ 0.4 }, stages ) );
                FAIL() << "no exception";
            }
            catch( const OpenOrvaneException& error )
            {
                const std::string message = error.what();
                // rfind(text, 0) == 0 is a prefix test: the message starts with the stage's own
                // text, then the input "upper" with its uuid, then " near (".
                EXPECT_EQ( message.rfind( "[Remesher] Upper surface failed (on input Surface "
                                          "\"upper\" ("
                                              + upper->id().string() + ") near (",
                               0 ),
                    0u )
                    << message;
                // Only the failing input is named; the lower square, remeshed in the same stage,
                // does not appear.
                EXPECT_EQ( message.find( "lower" ), std::string::npos ) << message;
                // The point given near the failure lies on the upper square, so its last
                // coordinate prints as 2.5.
                EXPECT_NE( message.find( ", 2.5)" ), std::string::npos ) << message;
                // The stage's own exception stays reachable.
                try
                {
                    // Rethrows the exception nested in the wrapper; if nothing is nested it
                    // returns, and the next line fails the test.
                    std::rethrow_if_nested( error );
                    ADD_FAILURE() << "nothing nested";
                }
                catch( const OpenOrvaneException& nested )
                {
                    // The nested exception keeps the stage's text exactly, without the added
                    // context.
                    EXPECT_STREQ( nested.what(), "[Remesher] Upper surface failed" );
                }
            }
        }
        /// A horizon crossed by a fault, one triangle, and a square far
        /// away, in a modeler resolving its conflict zones with `resolver`.
        struct ZoneScene
        {
            // The resolver is set after all three surfaces are added; each test then decides
            // through it what happens to the conflict zones.
            explicit ZoneScene( BRepExplicitModeler::ZoneResolver resolver )
            {
                // Members are initialized before this body runs, so the three surfaces exist and
                // can be named here.
                IdentifierBuilder{ *horizon }.set_name( "horizon" );
                IdentifierBuilder{ *fault }.set_name( "fault" );
                IdentifierBuilder{ *far }.set_name( "far" );
                // Surfaces are added in a fixed order: horizon, fault, far.
                for( const auto* surface : { horizon.get(), fault.get(), far.get() } )
                {
                    modeler.add_triangulated_surface( *surface );
                }
                modeler.set_zone_resolver( std::move( resolver ) );
            }

            std::unique_ptr< TriangulatedSurface< 3 > > horizon{ test::rectangle(
                0., 0., 1., 1., 1., 1 ) };
            // A single triangle whose z runs from 0.5 to 1.5.
            std::unique_ptr< TriangulatedSurface< 3 > > fault{ test::triangles_surface(
                { { Point< 3 >{ { 0.3, 0.2, 0.5 } }, Point< 3 >{ { 0.3, 0.2, 1.5 } },
                    Point< 3 >{ { 0.7, 0.3, 1. } } } } ) };
            std::unique_ptr< TriangulatedSurface< 3 > > far{ test::rectangle(
                2., 0., 3., 1., 1., 2 ) };
            // Built with the shared scene box, so the far square must fit inside it too.
            BRepExplicitModeler modeler{ scene_box() };
        };

        /// A resolution that leaves every polygon of the zone as it is, or,
        /// with `delete_zone`, replaces each by nothing.
        internal::ComponentResolution resolution_of( const internal::ModelerState& state,
            const internal::ProblematicElements& zone,
            bool delete_zone )
        {
            // Every surface of the state gets an entry in extracted.surfaces, even one with no
            // polygon in the zone, in which case the entry stays empty.
            internal::ComponentResolution resolution;
            for( const auto& surface : state.surfaces )
            {
                auto& pieces = resolution.extracted.surfaces[surface->id()];
                const auto polygons = zone.surfaces.find( surface->id() );
                // Without delete_zone nothing is put in the entry, so every polygon is left as it
                // was. With it, each zone polygon maps to an empty extracted surface.
                if( delete_zone && polygons != zone.surfaces.end() )
                {
                    for( const auto polygon : polygons->second )
                    {
                        pieces.emplace( polygon, internal::create_extracted_surface() );
                    }
                }
            }
            resolution.status = 2;
            return resolution;
        }

        // The resolver keeps the conflict zone as it is, so crossing elements remain and the
        // modeler throws its remaining-elements exception.
        TEST_F( MesherPipelineTest, RemainingElementsNameTheirInputSurfaces )
        {
            ZoneScene scene{ []( const internal::ModelerState& state,
                                 const internal::ProblematicElements& zone ) {
                // false keeps every zone polygon, so nothing of the crossing is resolved.
                return resolution_of( state, zone, false );
            } };
            try
            {
                static_cast< void >( internal::mesh_surfaces( scene.modeler,
                    orvane_tamsel::MesherOptions{ 0.4 }, idle_surface_stages() ) );
                FAIL() << "no exception";
            }
            catch( const BRepExplicitModelerRemainingException& error )
            {
                const std::string message = error.what();
                // The message starts with the modeler's text, followed by " (on input " and the
                // list of surfaces involved.
                EXPECT_EQ( message.rfind( "[BRepExplicitModeler::build] There are remaining "
                                          "elements (polygons and/or edges) that are still "
                                          "invalid (intersecting other elements). (on input ",
                               0 ),
                    0u )
                    << message;
                // Both the horizon and the fault are named with their uuids, since the remaining
                // elements lie on both.
                for( const auto* surface : { scene.horizon.get(), scene.fault.get() } )
                {
                    EXPECT_NE( message.find( "Surface \"" + std::string{ surface->name() }
                                             + "\" (" + surface->id().string() + ")" ),
                        std::string::npos )
                        << message;
                }
                // The far square is not part of the crossing, so its name must not appear.
                EXPECT_EQ( message.find( "\"far\"" ), std::string::npos ) << message;
                EXPECT_NE( message.find( " near (" ), std::string::npos ) << message;
                // The exception carries the remaining elements themselves, not only the text.
                EXPECT_GT( error.remaining.count(), 0 );
            }
        }

        // A run that returns no surface for some input is refused, and the message names that
        // input.
        TEST_F( MesherPipelineTest, RunThatLosesAnInputSurfaceFailsNamingIt )
        {
            // Explicit modeling deletes flat triangles: a surface of one flat
            // triangle crossing the square (which the facade refuses when
            // added, since no stage can mesh it) is gone from the model.
            BRepExplicitModeler modeler{ scene_box() };
            const auto square = test::rectangle( 0., 0., 1., 1., 1., 2 );
            // The midpoint of the first two corners is (0.5, 0.5, 1), and the third corner is only
            // 5e-7 away from it in y, so the triangle is nearly flat.
            const auto sliver = test::triangles_surface( { { Point< 3 >{ { 0.2, 0.5, 0.5 } },
                Point< 3 >{ { 0.8, 0.5, 1.5 } }, Point< 3 >{ { 0.5, 0.5 + 5e-7, 1. } } } } );
            IdentifierBuilder{ *square }.set_name( "square" );
            IdentifierBuilder{ *sliver }.set_name( "sliver" );
            modeler.add_triangulated_surface( *square );
            modeler.add_triangulated_surface( *sliver );
            // Stays empty if the run does not throw, so the equality check below then fails.
            std::string message;
            try
            {
                static_cast< void >( internal::mesh_surfaces(
                    modeler, orvane_tamsel::MesherOptions{ 0.4 }, idle_surface_stages() ) );
            }
            catch( const OpenOrvaneException& error )
            {
                message = error.what();
            }
            // The whole message is compared exactly. Only "sliver" is named, because the square
            // still yields a surface.
            EXPECT_EQ( message,
                "[Mesher::build_and_mesh] No surface of the model was made from the input "
                "Surface \"sliver\" ("
                    + sliver->id().string()
                    + "): the run is refused rather than returning a model without them" );
        }
    } // namespace
} // namespace orvane
