#include <simplex/brep_remesher.hpp>

#include <memory>

#include <openorvane/basic/async.hpp>

#include <simplex/block/block_meshing.hpp>
#include <simplex/block/block_preprocessing.hpp>
#include <simplex/block/block_relaxer.hpp>
#include <simplex/corner/corner_remesher.hpp>
#include <simplex/line/line_relaxer.hpp>
#include <simplex/line/line_remesher.hpp>
#include <simplex/line/line_repair.hpp>
#include <simplex/metric/metric.hpp>
#include <simplex/model_splitter.hpp>
#include <simplex/remeshing_data.hpp>
#include <simplex/repair/repair_brep_surfaces.hpp>
#include <simplex/surface/close_vertex_separation.hpp>
#include <simplex/surface/input_surface_projection.hpp>

namespace orvane
{
    BRepRemeshResult remesh_brep(
        BRep&& model, const Metric< 3 >& metric, const BRepRemeshOptions& options )
    {
        return internal::remesh_brep(
            std::move( model ), metric, options, internal::default_surface_stages() );
    }

    namespace internal
    {
        SurfaceStages default_surface_stages()
        {
            return { &remesh_surfaces, &relax_surfaces };
        }

        BRepRemeshResult remesh_brep( BRep&& model,
            const Metric< 3 >& metric,
            const BRepRemeshOptions& options,
            const SurfaceStages& stages,
            const StageObserver& observer )
        {
            StageClock clock{ observer };
            BRep output;
            auto data = std::make_unique< RemeshingData< BRep > >(
                std::move( model ), output, metric );
            // The surface repair and the block meshing read the input
            // surfaces after their remeshing; the other stages do not.
            data->release_remeshed_surfaces = !options.repair_surfaces && !options.mesh_blocks;
            prepare_remeshing( *data );
            clock.lap( "prepare" );
            remesh_corners( *data );
            clock.lap( "corners" );
            remesh_lines( *data );
            clock.lap( "lines" );
            if( options.repair_lines )
            {
                RepairModelLines repair{ *data };
                repair.repair();
                clock.lap( "repair lines" );
            }
            // The shape the relaxation keeps the surfaces on, taken before
            // the surface stage cuts the input surfaces up.
            std::unique_ptr< InputSurfaceProjection > input_shape;
            if( options.relax_surfaces )
            {
                input_shape = std::make_unique< InputSurfaceProjection >( *data );
            }
            stages.remesh_surfaces( *data );
            clock.lap( "surfaces" );
            if( options.mesh_blocks )
            {
                // Flips only: the vertices stay where the surface stage put
                // them until the blocks are meshed.
                stages.relax_surfaces(
                    output, data->output_modifier, SurfaceRelaxerOptions{ false, true, nullptr } );
                data->output_modifier.clean();
                clock.lap( "flip surfaces" );
            }
            if( options.repair_surfaces )
            {
                repair_surfaces( *data );
                clock.lap( "repair surfaces" );
            }
            if( options.mesh_blocks )
            {
                preprocess_blocks( *data );
                // The blocks get new meshes: the modifier must not keep
                // editing the replaced ones.
                data->output_modifier.forget_block_modifiers();
                mesh_blocks( output, data->output_builder, metric );
                clock.lap( "block meshing" );
            }
            if( options.relax_lines )
            {
                relax_lines( output, data->output_modifier, &metric );
                clock.lap( "relax lines" );
            }
            if( options.relax_surfaces )
            {
                // The relaxation first flips edges, then moves vertices onto
                // the input: with threads to spare, the input's search trees
                // are built meanwhile, beside the flips, instead of at each
                // surface's first move. The answers do not change.
                async::Task< void > input_trees;
                if( async::pool_threads() > 1 )
                {
                    input_trees =
                        async::spawn( [shape = input_shape.get()] { shape->build_trees(); } );
                }
                // Repaired surfaces stay apart: relaxation refuses the
                // edits that would make them meet again.
                stages.relax_surfaces( output, data->output_modifier,
                    SurfaceRelaxerOptions{
                        true, true, &metric, input_shape.get(), options.repair_surfaces } );
                // Surfaces remeshed one by one may each put a vertex at one
                // place (apexes on a line edge they share at a grazing
                // angle): moved apart, they stay distinct points.
                separate_close_vertices( output, data->output_modifier, input_shape.get() );
                // An edge joined to the line vertex it passes by gives its
                // surface the triangles on that vertex that a surface
                // meeting it at a grazing angle may hold already: the joins
                // come before the flips that leave such a triangle to one
                // surface.
                join_edges_to_line_vertices( output, data->output_modifier );
                split_twice_held_triangles( output, data->output_modifier );
                if( input_trees.valid() )
                {
                    input_trees.get();
                }
                input_shape.reset();
                clock.lap( "relax surfaces" );
            }
            if( options.mesh_blocks && options.relax_blocks )
            {
                relax_blocks( output, data->output_modifier, metric );
                clock.lap( "relax blocks" );
            }
            data->output_modifier.clean();
            auto mapping = std::move( data->mappings );
            // The modifiers refer to the output model: gone before it moves.
            data.reset();
            clock.lap( "clean" );
            return { std::move( output ), std::move( mapping ) };
        }
    } // namespace internal
} // namespace orvane
