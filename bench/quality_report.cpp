// The quality report: meshes the geological scenes of quality_scenes.hpp
// through the whole build_and_mesh pipeline and prints, per scene and
// thread count, the input and output sizes, the wall and CPU time of every
// stage, the peak resident memory of the run and of every stage, the
// quality of the output and a hash of the output (the bits of every
// coordinate, the triangles, edges and unique-vertex links, in model order),
// which tells whether a change of the implementation changed the result.
//
// Usage: quality_report [--size small|big|all] [--threads 1,8]
//                       [--scene layer-cake|horizon-fault|crossing-faults|salt-dome]
//                       [--target TRIANGLES] [--export DIRECTORY]
// The defaults are the small scenes on 1 and 8 threads. The big scenes
// (about 400k and 360k input triangles remeshed to about 200k) take
// seconds to minutes and a few GiB: run them from a Release build.
// --target replaces the output size the metric of the chosen scenes is
// chosen for. --export meshes nothing: it writes, for every chosen scene,
// the conformal model that the remeshing starts from (after explicit
// modeling and the feature-angle split) to DIRECTORY/<scene>-<size>.txt,
// for a peer remesher to run on the same input (see peer/).

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/logger.hpp>

#include <conversion/feature_angle_split.hpp>
#include <explicit/brep_explicit_modeler.hpp>
#include <facade/mesher_pipeline.hpp>
#include <facade/orvane_tamsel_library.hpp>
#include <simplex/brep_remesher.hpp>

#include <bench/bench_process.hpp>
#include <bench/mesh_quality.hpp>
#include <bench/output_hash.hpp>
#include <bench/quality_scenes.hpp>

namespace
{
    using namespace orvane;

    struct Settings
    {
        std::string size{ "small" };
        std::vector< int > threads{ 1, 8 };
        std::string scene{ "all" };
        index_t target{ 0 };
        std::string export_directory;
    };

    [[noreturn]] void usage( const std::string& error )
    {
        std::cerr << "quality_report: " << error << "\n"
                  << "usage: quality_report [--size small|big|all] [--threads N[,M...]] "
                     "[--scene layer-cake|horizon-fault|crossing-faults|salt-dome|all] "
                     "[--target TRIANGLES] [--export DIRECTORY]"
                  << std::endl;
        std::exit( 2 );
    }

    Settings parse( int argc, char** argv )
    {
        Settings settings;
        for( int a = 1; a < argc; a++ )
        {
            const std::string_view option{ argv[a] };
            if( a + 1 >= argc )
            {
                usage( "missing value after " + std::string{ option } );
            }
            const std::string value{ argv[++a] };
            if( option == "--size" )
            {
                if( value != "small" && value != "big" && value != "all" )
                {
                    usage( "unknown size " + value );
                }
                settings.size = value;
            }
            else if( option == "--threads" )
            {
                settings.threads.clear();
                std::stringstream list{ value };
                std::string item;
                while( std::getline( list, item, ',' ) )
                {
                    const auto count = std::atoi( item.c_str() );
                    if( count < 1 )
                    {
                        usage( "bad thread count " + item );
                    }
                    settings.threads.push_back( count );
                }
            }
            else if( option == "--scene" )
            {
                settings.scene = value;
            }
            else if( option == "--target" )
            {
                const auto target = std::atoll( value.c_str() );
                if( target < 1 || target > 1000000000 )
                {
                    usage( "bad target " + value );
                }
                settings.target = static_cast< index_t >( target );
            }
            else if( option == "--export" )
            {
                settings.export_directory = value;
            }
            else
            {
                usage( "unknown option " + std::string{ option } );
            }
        }
        return settings;
    }

    struct SceneMaker
    {
        std::string key;
        bool big;
        std::function< bench::QualityScene() > make;
    };

    std::vector< SceneMaker > scene_makers()
    {
        return {
            { "layer-cake", false, [] { return bench::layer_cake( 4, 2000 ); } },
            { "layer-cake", true, [] { return bench::layer_cake( 40, 200000 ); } },
            { "horizon-fault", false,
                [] { return bench::horizon_and_fault( 20, 20, 6, 2000 ); } },
            { "horizon-fault", true,
                [] { return bench::horizon_and_fault( 400, 200, 100, 200000 ); } },
            { "crossing-faults", false,
                [] { return bench::crossing_faults( 20, 20, 12, 3000 ); } },
            { "crossing-faults", true,
                [] { return bench::crossing_faults( 260, 150, 150, 200000 ); } },
            { "salt-dome", false, [] { return bench::salt_dome( 150, 10000 ); } },
            { "salt-dome", true, [] { return bench::salt_dome( 600, 400000 ); } },
        };
    }

    /// Wall and CPU seconds of every stage, in the order the stages ended.
    struct StageTimes
    {
        struct Stage
        {
            std::string name;
            double wall;
            double cpu;
            /// Peak resident memory while the stage ran, in MiB.
            double peak;
        };
        std::vector< Stage > stages;
        double last_cpu{ 0 };

        internal::StageObserver observer()
        {
            last_cpu = bench::process_cpu_seconds();
            return [this]( std::string_view stage, double seconds ) {
                // The stages follow each other on this thread: the CPU time
                // since the previous report is this stage's, on all threads,
                // and so is the peak since the previous reset.
                const auto cpu = bench::process_cpu_seconds();
                const auto peak = bench::peak_rss_mib();
                stages.push_back( { std::string{ stage }, seconds, cpu - last_cpu, peak } );
                last_cpu = cpu;
                overall_peak = std::max( overall_peak, peak );
                bench::reset_peak_rss();
            };
        }

        /// The largest peak of the stages reported so far.
        double overall_peak{ 0 };
    };

    void print_row( const std::string& name, double wall, double cpu, double peak )
    {
        std::printf( "    %-18s %9.3f %9.3f %9.0f\n", name.c_str(), wall, cpu, peak );
    }

    /// A hash of everything of the output that does not depend on the
    /// components' uuids: per corner, line and surface in model order, the
    /// bits of every vertex's coordinates, the unique vertex of every
    /// vertex, and the line edges and surface triangles.
    std::uint64_t output_hash( const BRep& model )
    {
        bench::OutputHash hash;
        hash.add( model.nb_unique_vertices() );
        hash.add( model.nb_corners() );
        for( const auto& corner : model.corners() )
        {
            const auto& mesh = corner.mesh();
            hash.add( mesh.nb_vertices() );
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                hash.add_point( mesh.point( v ) );
                hash.add( model.unique_vertex( { corner.component_id(), v } ) );
            }
        }
        hash.add( model.nb_lines() );
        for( const auto& line : model.lines() )
        {
            const auto& mesh = line.mesh();
            hash.add( mesh.nb_vertices() );
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                hash.add_point( mesh.point( v ) );
                hash.add( model.unique_vertex( { line.component_id(), v } ) );
            }
            hash.add( mesh.nb_edges() );
            for( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                hash.add( mesh.edge_vertex( { e, 0 } ) );
                hash.add( mesh.edge_vertex( { e, 1 } ) );
            }
        }
        hash.add( model.nb_surfaces() );
        for( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.mesh();
            hash.add( mesh.nb_vertices() );
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                hash.add_point( mesh.point( v ) );
                hash.add( model.unique_vertex( { surface.component_id(), v } ) );
            }
            hash.add( mesh.nb_polygons() );
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                hash.add( mesh.nb_polygon_vertices( p ) );
                for( local_index_t v = 0; v < mesh.nb_polygon_vertices( p ); v++ )
                {
                    hash.add( mesh.polygon_vertex( { p, v } ) );
                }
            }
        }
        return hash.value();
    }

    /// Writes the model that the remeshing of a run starts from: the
    /// conformal model of explicit modeling split at the feature angle. The
    /// text lists the metric, the unique vertices' points, every surface as
    /// the unique vertex of each of its mesh vertices and its triangles on
    /// those, and every line edge as a pair of unique vertices:
    ///   orvane-peer-scene 1
    ///   metric L
    ///   unique_vertices N        then N lines "x y z"
    ///   surfaces S               then per surface:
    ///   surface V T              then V unique ids, then T lines "a b c"
    ///   line_edges E             then E lines "u v"
    void export_model( const bench::QualityScene& scene, const std::string& path )
    {
        const orvane_tamsel::MesherOptions options{ scene.metric() };
        BRepExplicitModeler modeler{ scene.box };
        for( const auto& surface : scene.surfaces )
        {
            modeler.add_triangulated_surface( *surface );
        }
        auto conformal = std::get< 0 >( modeler.build() );
        const auto model =
            std::get< 0 >( detail::split_brep_by_feature_angle( conformal, options.angle ) );
        conformal = BRep{};
        std::FILE* file = std::fopen( path.c_str(), "w" );
        if( file == nullptr )
        {
            std::cerr << "quality_report: cannot write " << path << std::endl;
            std::exit( 1 );
        }
        std::fprintf( file, "orvane-peer-scene 1\nmetric %.17g\nunique_vertices %u\n",
            options.metric, model.nb_unique_vertices() );
        for( index_t unique = 0; unique < model.nb_unique_vertices(); unique++ )
        {
            const auto& copies = model.component_mesh_vertices( unique );
            const auto point = copies.empty()
                                   ? Point< 3 >{}
                                   : bench::component_vertex_point( model, copies.front() );
            std::fprintf( file, "%.17g %.17g %.17g\n", point.value( 0 ), point.value( 1 ),
                point.value( 2 ) );
        }
        std::fprintf( file, "surfaces %u\n", model.nb_surfaces() );
        index_t nb_triangles{ 0 };
        for( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.mesh();
            std::fprintf( file, "surface %u %u\n", mesh.nb_vertices(), mesh.nb_polygons() );
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                std::fprintf(
                    file, "%u\n", model.unique_vertex( { surface.component_id(), v } ) );
            }
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                if( mesh.nb_polygon_vertices( p ) != 3 )
                {
                    std::cerr << "quality_report: a surface of " << scene.name
                              << " has a polygon that is not a triangle" << std::endl;
                    std::exit( 1 );
                }
                std::fprintf( file, "%u %u %u\n", mesh.polygon_vertex( { p, 0 } ),
                    mesh.polygon_vertex( { p, 1 } ), mesh.polygon_vertex( { p, 2 } ) );
            }
            nb_triangles += mesh.nb_polygons();
        }
        index_t nb_line_edges{ 0 };
        for( const auto& line : model.lines() )
        {
            nb_line_edges += line.mesh().nb_edges();
        }
        std::fprintf( file, "line_edges %u\n", nb_line_edges );
        for( const auto& line : model.lines() )
        {
            const auto& mesh = line.mesh();
            for( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                std::fprintf( file, "%u %u\n",
                    model.unique_vertex( { line.component_id(), mesh.edge_vertex( { e, 0 } ) } ),
                    model.unique_vertex(
                        { line.component_id(), mesh.edge_vertex( { e, 1 } ) } ) );
            }
        }
        const bool written = std::ferror( file ) == 0;
        if( std::fclose( file ) != 0 || !written )
        {
            std::cerr << "quality_report: cannot write " << path << std::endl;
            std::exit( 1 );
        }
        std::printf( "%s: wrote %s (%u surfaces, %u triangles, %u line edges, metric %.4g)\n",
            scene.name.c_str(), path.c_str(), model.nb_surfaces(), nb_triangles, nb_line_edges,
            options.metric );
        std::fflush( stdout );
    }

    void run( const bench::QualityScene& scene, const std::string& key, int threads )
    {
        const orvane_tamsel::MesherOptions options{ scene.metric() };
        std::printf( "%s: %zu surfaces, %u input triangles, metric %.4g (for about %u "
                     "triangles), %d thread%s\n",
            scene.name.c_str(), scene.surfaces.size(), scene.nb_triangles(), options.metric,
            scene.target_triangles, threads, threads > 1 ? "s" : "" );
        BRepExplicitModeler modeler{ scene.box };
        for( const auto& surface : scene.surfaces )
        {
            modeler.add_triangulated_surface( *surface );
        }
        const auto resident_before = bench::status_kb( "VmRSS" ) / 1024.;
        bench::reset_peak_rss();
        StageTimes times;
        const auto wall_start = std::chrono::steady_clock::now();
        const auto cpu_start = bench::process_cpu_seconds();
        tbb::task_arena arena{ threads };
        // As in build_and_mesh, the run keeps its conformal model for a
        // repaired road (small models only): its memory counts in the peak.
        internal::ConformalReuse reuse;
        try
        {
            auto [model, mapping] = arena.execute( [&] {
                return internal::mesh_surfaces( modeler, options,
                    internal::default_surface_stages(), times.observer(),
                    internal::SurfaceRoad::usual, &reuse );
            } );
            const auto wall =
                std::chrono::duration< double >( std::chrono::steady_clock::now() - wall_start )
                    .count();
            const auto cpu = bench::process_cpu_seconds() - cpu_start;
            const auto peak = std::max( times.overall_peak, bench::peak_rss_mib() );
            std::printf( "    %-18s %9s %9s %9s\n", "stage", "wall s", "cpu s", "peak MiB" );
            for( const auto& stage : times.stages )
            {
                print_row( stage.name, stage.wall, stage.cpu, stage.peak );
            }
            print_row( "build_and_mesh", wall, cpu, peak );
            std::printf( "    peak resident memory %.0f MiB (%.0f MiB before the run)\n", peak,
                resident_before );
            const auto quality = bench::measure_quality( model, options.metric, scene.surfaces );
            std::printf( "    output: %u corners, %u lines, %u surfaces, %u triangles, %u "
                         "vertices\n",
                model.nb_corners(), model.nb_lines(), model.nb_surfaces(),
                quality.nb_triangles, model.nb_unique_vertices() );
            std::printf( "    minimum angle %.2f deg, mean radius ratio %.4f, edges within "
                         "[L/sqrt2, L sqrt2] %.2f%% of %u, largest distance to the input %.4g, "
                         "unique vertices with copies at distinct points %u\n",
                quality.min_angle, quality.mean_radius_ratio,
                100. * static_cast< double >( quality.nb_edges_in_band )
                    / static_cast< double >( std::max< index_t >( quality.nb_edges, 1 ) ),
                quality.nb_edges, quality.max_distance_to_input,
                quality.nb_position_mismatches );
            std::printf( "    minimum angle between two line edges %.2f deg, elsewhere in "
                         "triangles touching lines %.2f deg, in triangles away from lines "
                         "%.2f deg; largest "
                         "distance from the output to the input %.4g, from the input to the "
                         "output %.4g\n",
                quality.min_angle_between_lines, quality.min_angle_at_lines,
                quality.min_angle_inside, quality.max_output_to_input,
                quality.max_input_to_output );
            // The same figures on one line, for scripts; remesh_s is the
            // wall time from the feature-angle split on, the part of the
            // run that a remesher given the conformal model does.
            double remesh_wall{ 0 };
            bool remeshing{ false };
            for( const auto& stage : times.stages )
            {
                remeshing = remeshing || stage.name == "feature split";
                remesh_wall += remeshing ? stage.wall : 0.;
            }
            std::printf( "summary scene=%s tool=ours threads=%d wall_s=%.3f remesh_s=%.3f "
                         "peak_mib=%.1f triangles=%u mean_radius_ratio=%.4f band_pct=%.2f "
                         "min_angle=%.2f min_angle_inside=%.2f distance=%.4g "
                         "output_hash=%016llx\n\n",
                key.c_str(), threads, wall, remesh_wall, peak, quality.nb_triangles,
                quality.mean_radius_ratio,
                100. * static_cast< double >( quality.nb_edges_in_band )
                    / static_cast< double >( std::max< index_t >( quality.nb_edges, 1 ) ),
                quality.min_angle, quality.min_angle_inside, quality.max_distance_to_input,
                static_cast< unsigned long long >( output_hash( model ) ) );
        }
        catch( const std::exception& error )
        {
            std::printf( "    failed: %s\n\n", error.what() );
        }
        std::fflush( stdout );
    }
} // namespace

int main( int argc, char** argv )
{
    const auto settings = parse( argc, argv );
    orvane_tamsel::OrvaneTamselLibrary::initialize();
    Logger::set_level( Logger::Level::warn );
    bool any{ false };
    for( const auto& maker : scene_makers() )
    {
        if( ( settings.scene != "all" && settings.scene != maker.key )
            || ( settings.size == "small" && maker.big )
            || ( settings.size == "big" && !maker.big ) )
        {
            continue;
        }
        any = true;
        auto scene = maker.make();
        if( settings.target > 0 )
        {
            scene.target_triangles = settings.target;
        }
        const auto key = maker.key + ( maker.big ? "-big" : "-small" );
        if( !settings.export_directory.empty() )
        {
            export_model( scene, settings.export_directory + "/" + key + ".txt" );
            continue;
        }
        for( const auto threads : settings.threads )
        {
            run( scene, key, threads );
            // Hands the freed heap back, so that the next run's peak starts
            // from what is really in use.
            malloc_trim( 0 );
        }
    }
    if( !any )
    {
        usage( "no scene named " + settings.scene );
    }
    return 0;
}
