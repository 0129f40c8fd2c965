/*
 * Checks internal::remesh_brep on an empty model, a tetrahedron and two grids sharing a line.
 * logging_stages replaces the surface remeshing and relaxation with lambdas that assert on what
 * they receive and log a fixed marker. stage_log filters the captured log down to stage starts and
 * those markers, so the order in which stages ran can be compared with an expected list. Options
 * switch individual stages on and off. The last tests drive the internal stages one by one through
 * RemeshingRun so the input model can be inspected in the middle of a run.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>

#include <simplex/brep_remesher.hpp>
#include <simplex/corner/corner_remesher.hpp>
#include <simplex/line/line_remesher.hpp>
#include <simplex/metric/constant_metric.hpp>
#include <simplex/model_splitter.hpp>
#include <simplex/surface/surface_stages.hpp>

#include <tests/simplex/remeshing_fixtures.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/brep_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    // stage_log keeps only messages starting with "double" or ending with " started", so both
    // markers must keep this prefix to show up in the compared lists.
    constexpr char REMESH_DOUBLE[] = "double: remesh surfaces";
    constexpr char RELAX_DOUBLE[] = "double: relax surfaces";

    /// Surface stages that leave the surfaces empty and log their calls.
    internal::SurfaceStages logging_stages( const Metric< 3 >& metric )
    {
        // The remesh lambda adds nothing to the output surfaces. Its assertions only pass if the
        // corner and line stages already filled the output: every line has at least one edge and
        // every corner exactly one vertex.
        return { []( RemeshingData< BRep >& data ) {
                    // Corners and lines are remeshed before the surfaces.
                    for( const auto& line : data.output->lines() )
                    {
                        EXPECT_GT( line.mesh().nb_edges(), 0 );
                    }
                    for( const auto& corner : data.output->corners() )
                    {
                        EXPECT_EQ( corner.mesh().nb_vertices(), 1 );
                    }
                    Logger::log_info( REMESH_DOUBLE );
                },
            [&metric]( BRep&, BRepGeometricModifier&,
                const internal::SurfaceRelaxerOptions& options ) {
                EXPECT_TRUE( options.smooth_vertices );
                EXPECT_TRUE( options.flip_edges );
                EXPECT_EQ( options.metric, &metric );
                Logger::log_info( RELAX_DOUBLE );
            } };
    }

    /// The stage starts and the doubles' calls, in order.
    std::vector< std::string > stage_log( const LoggerCapture& capture )
    {
        std::vector< std::string > stages;
        for( const auto& message : capture.messages() )
        {
            // Every other log line is dropped, so the vector lists stage starts and marker calls
            // in the order they were logged.
            if( message.text.ends_with( " started" ) || message.text.starts_with( "double" ) )
            {
                stages.push_back( message.text );
            }
        }
        return stages;
    }

    BRepRemeshOptions no_switch()
    {
        // Brace initialisation sets all six members, in declaration order, to false. Tests then
        // turn single switches back on by name.
        return { false, false, false, false, false, false };
    }

    TEST( BRepRemesher, an_empty_model_gives_an_empty_model_and_mapping )
    {
        SimplexBRepLibrary::initialize();
        const ConstantMetric< 3 > metric{ 1. };
        BRep model;
        // Even with no components the run must complete and return a mapping whose every type is
        // present but empty.
        auto [output, mapping] = internal::remesh_brep(
            std::move( model ), metric, BRepRemeshOptions{}, logging_stages( metric ) );
        EXPECT_EQ( output.nb_corners() + output.nb_lines() + output.nb_surfaces()
                       + output.nb_blocks(),
            0 );
        EXPECT_EQ( output.nb_unique_vertices(), 0 );
        for( const auto& type : mapping.mapping_types() )
        {
            EXPECT_EQ( mapping.at( type ).size(), 0 ) << type.get();
        }
    }

    TEST( BRepRemesher, stages_run_in_order_under_their_switches )
    {
        // base lists what runs whatever the switches. The default options add the line relaxation
        // start and the surface relaxation marker. The third case shows that turning on
        // relax_blocks alone adds no entry that stage_log keeps.
        const std::vector< std::string > base{ "Model split started",
            "Remeshing Corners started", "Remeshing Lines started", REMESH_DOUBLE };
        auto with_relaxations = base;
        with_relaxations.insert(
            with_relaxations.end(), { "Relaxing Lines started", RELAX_DOUBLE } );
        auto only_blocks = no_switch();
        only_blocks.relax_blocks = true;
        struct Case
        {
            const char* name;
            BRepRemeshOptions options;
            std::vector< std::string > stages;
        };
        for( const auto& [name, options, stages] :
            { Case{ "default road", BRepRemeshOptions{}, with_relaxations },
                Case{ "no switch", no_switch(), base },
                Case{ "block relaxation alone", only_blocks, base } } )
        {
            // The fixture is rebuilt on each pass because its model is moved into remesh_brep.
            auto fixture = tetrahedron_model();
            SimplexBRepLibrary::initialize();
            const ConstantMetric< 3 > metric{ 0.3 };
            LoggerCapture capture;
            const auto [output, mapping] = internal::remesh_brep(
                std::move( fixture.model ), metric, options, logging_stages( metric ) );
            EXPECT_EQ( stage_log( capture ), stages ) << name;
            // One output component per input component of each type.
            EXPECT_EQ( mapping.at( Corner< 3 >::component_type_static() ).size(), 4 );
            EXPECT_EQ( mapping.at( Line< 3 >::component_type_static() ).size(), 6 );
            EXPECT_EQ( mapping.at( Surface< 3 >::component_type_static() ).size(), 4 );
            EXPECT_EQ( mapping.at( Block< 3 >::component_type_static() ).size(), 1 );
            // Each input corner id, sent through in2out, must name a corner that exists in the
            // output.
            for( const auto& corner : fixture.corners )
            {
                EXPECT_TRUE( output.has_corner(
                    mapping.at( Corner< 3 >::component_type_static() ).in2out( corner ) ) );
            }
            expect_conformal_corners_and_lines( output, 0.3 );
        }
    }

    TEST( BRepRemesher, corners_and_lines_conform_on_shared_lines )
    {
        struct Case
        {
            const char* name;
            BRep model;
            double metric;
        };
        std::vector< Case > cases;
        // Cases hold their models by value and the loop binds them by non-const reference, so each
        // model can be moved into remesh_brep. Only line relaxation is switched on.
        cases.push_back( { "two grids", std::move( two_grid_surfaces_sharing_a_line( 8 ).model ),
            0.15 } );
        cases.push_back( { "tetrahedron", std::move( tetrahedron_model().model ), 0.2 } );
        for( auto& [name, model, size] : cases )
        {
            SimplexBRepLibrary::initialize();
            const ConstantMetric< 3 > metric{ size };
            auto options = no_switch();
            options.relax_lines = true;
            const auto [output, mapping] = internal::remesh_brep(
                std::move( model ), metric, options, logging_stages( metric ) );
            SCOPED_TRACE( name );
            expect_conformal_corners_and_lines( output, size );
        }
    }

    // The surface remeshing cuts up the input surfaces. When no later stage
    // reads them, each one is emptied once remeshed, and the rest of the
    // run (relaxation, clean-up, the end of the modifiers that refer to
    // them) goes on unharmed; the surface repair reads them, so its road
    // keeps them.
    TEST( BRepRemesher, input_surfaces_are_emptied_once_remeshed_unless_repaired_later )
    {
        // Repair of lines and surfaces is on and both relaxations are off; every other switch
        // keeps its default.
        BRepRemeshOptions repaired;
        repaired.repair_lines = true;
        repaired.repair_surfaces = true;
        repaired.relax_lines = false;
        repaired.relax_surfaces = false;
        struct Case
        {
            const char* name;
            BRepRemeshOptions options;
            bool emptied;
        };
        for( const auto& [name, options, emptied] :
            { Case{ "default road", BRepRemeshOptions{}, true },
                Case{ "repaired road", repaired, false } } )
        {
            SCOPED_TRACE( name );
            SimplexBRepLibrary::initialize();
            const ConstantMetric< 3 > metric{ 0.15 };
            index_t nb_checked{ 0 };
            // Runs the real surface remeshing and then looks at the input surfaces. An emptied
            // surface has neither polygons nor vertices.
            const auto remesh_and_look = [&]( RemeshingData< BRep >& data ) {
                internal::remesh_surfaces( data );
                for( const auto& surface : data.input.surfaces() )
                {
                    const auto& mesh = surface.mesh();
                    EXPECT_EQ( mesh.nb_polygons() == 0 && mesh.nb_vertices() == 0, emptied );
                    nb_checked++;
                }
            };
            auto fixture = two_grid_surfaces_sharing_a_line( 8 );
            // The second stage is the real relax_surfaces, so the default road runs relaxation on
            // top of the emptied inputs.
            const auto [output, mapping] = internal::remesh_brep( std::move( fixture.model ),
                metric, options, { remesh_and_look, &internal::relax_surfaces } );
            // Two means the lambda ran exactly once, over both fixture surfaces; a second call
            // would count four.
            EXPECT_EQ( nb_checked, 2 );
            EXPECT_EQ( output.nb_surfaces(), 2 );
            for( const auto& surface : output.surfaces() )
            {
                // The output surfaces must hold polygons even when their inputs were emptied.
                EXPECT_GT( surface.mesh().nb_polygons(), 0 );
            }
            // The fixture's outer borders are not lines: only the rest is
            // checked.
            BRepCheckOptions check;
            check.check_surface_borders = false;
            check.check_block_boundaries = false;
            EXPECT_TRUE( is_valid_brep( output, check ) );
        }
    }

    TEST( BRepRemesher, input_surfaces_hold_every_remeshed_line_vertex )
    {
        auto fixture = tetrahedron_model();
        const ConstantMetric< 3 > metric{ 0.2 };
        // The stages are called by hand in the order remesh_brep uses, so the input can be read
        // after the lines are remeshed and before any surface work.
        RemeshingRun run{ std::move( fixture.model ), metric };
        internal::prepare_remeshing( *run.data );
        internal::remesh_corners( *run.data );
        internal::remesh_lines( *run.data );
        const auto& input = run.data->input;
        for( const auto& line : input.lines() )
        {
            const auto& mesh = line.mesh();
            const auto attribute = mesh.vertex_attribute_manager().find_attribute< index_t >(
                internal::REMESHED_LINE_ATTRIBUTE );
            // Counts input line vertices tagged with an output line vertex; NO_ID marks an
            // untagged vertex.
            index_t nb_linked{ 0 };
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if( attribute->value( v ) == NO_ID )
                {
                    continue;
                }
                nb_linked++;
                // Each tagged vertex's unique vertex must also appear on every surface incident to
                // the line, so the surface stage can find it.
                const auto unique = input.unique_vertex( { line.component_id(), v } );
                for( const auto& surface : input.incidences( line ) )
                {
                    EXPECT_FALSE( input.mesh_component_vertices( unique, surface.id() ).empty() )
                        << "line vertex " << v;
                }
            }
            const auto output_id = internal::output_component_id( *run.data, line.component_id() );
            // The tagged count must equal the vertex count of the matching output line, one tag
            // per output vertex.
            EXPECT_EQ( nb_linked, run.output.line( output_id ).mesh().nb_vertices() );
        }
        EXPECT_TRUE( is_valid_brep( input ) );
    }
} // namespace
