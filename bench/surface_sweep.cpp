// Sweep over randomly generated surface scenes: every scene is remeshed from
// end to end in its own child process, one pool thread by default, with a
// wall-clock limit, so that runaways and crashes are recorded like any other
// failure. Two families:
//   S1  single bumpy height fields (n x n grids) through remesh_brep after
//       a split at the feature angle, for every size and angle asked for;
//   S1M the same height fields through Mesher::build_and_mesh, the angle
//       as its feature angle;
//   S2  a corrugated horizon cut by one to three faults with narrow ribbons
//       and grazing contacts, through Mesher::build_and_mesh.
// Prints one line per scene, then per group the seeds run, the failures with
// their messages, the crossing pairs once merged at 1e-6, the unique
// vertices whose component vertices part, the mean 2r/R, the share of edges
// in [L/sqrt 2, L sqrt 2], the minimum angle and the median and worst time.
// Around short lines the size field is graded below L, so the edges are also
// measured against that field (set up again on the output model), and the
// triangles touching a line, whose shape the lines may force, are reported
// apart from the others.
//
//   surface_sweep [--seeds N] [--first K] [--families S1,S1M,S2]
//                 [--sizes 30,60,120] [--angles 1,60,120]
//                 [--timeout SECONDS] [--jobs J] [--threads T] [--verbose]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <openorvane/basic/logger.hpp>

#include <facade/mesher.hpp>
#include <facade/orvane_tamsel_library.hpp>

#include <simplex/metric/brep_metric_constraints.hpp>

#include <bench/scene_sweep.hpp>

#include <tests/simplex/surface/bumpy_remeshing.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/bumpy_surfaces.hpp>
#include <tests/support/crossing_checks.hpp>
#include <tests/support/ribbon_scenes.hpp>

namespace
{
    struct Settings
    {
        orvane::bench::SweepSettings sweep;
        std::vector< std::string > families{ "S1", "S2" };
        std::vector< orvane::index_t > sizes{ 30, 60, 120 };
        std::vector< double > angles{ 1, 60, 120 };
    };

    struct Job
    {
        std::string group;
        std::string family;
        std::uint64_t seed;
        orvane::index_t size;
        double angle;
    };

    using orvane::bench::outcome_name;
    using Outcome = orvane::bench::SceneOutcome;

    /// The output figures of one scene; zero when it produced no model.
    struct Figures
    {
        orvane::index_t crossings{ 0 };
        orvane::index_t duplicated{ 0 };
        orvane::index_t collapsed{ 0 };
        orvane::index_t mismatches{ 0 };
        orvane::test::SurfaceQuality quality;
    };

    /// The message holds what follows the figures in the child's report.
    struct Result : orvane::bench::SceneResult< Job >
    {
        Figures figures;
    };

    Settings parse( int argc, char** argv )
    {
        Settings settings;
        orvane::bench::parse_sweep_arguments(
            argc, argv, settings.sweep, [&settings]( const std::string& arg, const auto& value ) {
                if( arg == "--families" )
                {
                    settings.families = orvane::bench::split( value(), ',' );
                }
                else if( arg == "--sizes" )
                {
                    settings.sizes.clear();
                    for( const auto& size : orvane::bench::split( value(), ',' ) )
                    {
                        settings.sizes.push_back(
                            static_cast< orvane::index_t >( std::stoul( size ) ) );
                    }
                }
                else if( arg == "--angles" )
                {
                    settings.angles.clear();
                    for( const auto& angle : orvane::bench::split( value(), ',' ) )
                    {
                        settings.angles.push_back( std::stod( angle ) );
                    }
                }
                else if( arg == "--help" )
                {
                    std::cout << "surface_sweep [--seeds N] [--first K] [--families S1,S1M,S2] "
                                 "[--sizes 30,60,120] [--angles 1,60,120] [--timeout SECONDS] "
                                 "[--jobs J] [--threads T] [--verbose]\n";
                    std::exit( 0 );
                }
                else
                {
                    return false;
                }
                return true;
            } );
        return settings;
    }

    /// Unique vertices whose component vertices do not all sit at one point.
    orvane::index_t count_position_mismatches( const orvane::BRep& model )
    {
        std::vector< std::string > problems;
        orvane::test::add_unique_vertex_problems( model, true, problems );
        std::set< std::string > uniques;
        for( const auto& problem : problems )
        {
            if( problem.find( " ties distinct points " ) != std::string::npos )
            {
                uniques.insert( problem.substr( 0, problem.find( " ties " ) ) );
            }
        }
        return static_cast< orvane::index_t >( uniques.size() );
    }

    /// Meshes the job's scene, fills the figures and returns the faults of
    /// the output other than crossings and parted unique vertices (empty when
    /// there is none).
    std::string mesh_scene( const Job& job, Figures& figures )
    {
        std::string faults;
        const auto add_problems = [&faults]( const std::vector< std::string >& problems ) {
            std::size_t shown{ 0 };
            for( const auto& problem : problems )
            {
                if( problem.find( " ties distinct points " ) != std::string::npos )
                {
                    continue;
                }
                if( shown++ < 3 )
                {
                    faults += "[" + problem + "] ";
                }
            }
            if( shown > 3 )
            {
                faults += "(" + std::to_string( shown ) + " problems) ";
            }
        };
        const auto add_figures = [&figures]( const orvane::BRep& model, double metric,
                                     const orvane::Metric< 3 >* field = nullptr ) {
            const auto defects = orvane::test::surface_defects( model );
            figures.crossings = defects.nb_crossing_pairs;
            figures.duplicated = defects.nb_duplicated_triangles;
            figures.collapsed = defects.nb_collapsed_triangles;
            figures.mismatches = count_position_mismatches( model );
            figures.quality = field ? orvane::test::surface_quality( model, metric, *field )
                                    : orvane::test::surface_quality( model, metric );
        };
        if( job.family == "S1" )
        {
            const auto metric = orvane::test::bumpy_height_field( job.seed, job.size ).edge_length;
            const auto model = orvane::test::remesh_bumpy_surface( job.seed, job.angle, job.size );
            add_figures( model, metric );
            add_problems( orvane::test::brep_problems( model ) );
            return faults;
        }
        orvane::test::GeologicalScene scene;
        orvane_tamsel::MesherOptions options{ 1. };
        if( job.family == "S1M" )
        {
            auto surface = orvane::test::bumpy_height_field( job.seed, job.size );
            scene.metric = surface.edge_length;
            for( orvane::index_t v = 0; v < surface.mesh->nb_vertices(); v++ )
            {
                scene.box.add_point( surface.mesh->point( v ) );
            }
            // Room around the surface, so that no box side touches it.
            scene.box.add_point( scene.box.min() - orvane::Vector< 3 >{ { 1., 1., 1. } } );
            scene.box.add_point( scene.box.max() + orvane::Vector< 3 >{ { 1., 1., 1. } } );
            scene.surfaces.push_back( std::move( surface.mesh ) );
            options = orvane_tamsel::MesherOptions{ scene.metric };
            options.angle = job.angle;
        }
        else
        {
            scene = orvane::test::ribbon_family_scene(
                static_cast< std::uint32_t >( job.seed ), 100. );
            options = orvane_tamsel::MesherOptions{ scene.metric };
        }
        orvane_tamsel::Mesher mesher{ scene.box };
        for( const auto& surface : scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
        const auto [model, mapping] = mesher.build_and_mesh( options );
        // The run's size field is not part of its output: it is set up again
        // the same way on the output model. Its lines are the remeshed lines
        // of the run's model, of nearly the same lengths, so the short lines
        // and the grading around them come out nearly the same.
        orvane::BRepMetricConstraints::Impl constraints{ model };
        constraints.set_default_metric( options.metric );
        add_figures( model, scene.metric, &constraints.setup_metric() );
        const auto output = orvane::test::crossing_output_faults( model, mapping, scene.surfaces );
        add_problems( output.conformity );
        if( output.nb_near_duplicates > 0 )
        {
            faults += std::to_string( output.nb_near_duplicates ) + " near-duplicate vertex pairs ";
        }
        // The input areas are not compared: the horizons are curved and the
        // remeshed cut-off lines may move between neighbouring pieces.
        return faults;
    }

    /// Runs in the child: meshes the scene and returns its report
    /// "<outcome> <seconds> <figures...> <message>".
    std::string report_scene( const Job& job, const Settings& settings )
    {
        std::ostringstream report;
        report << std::setprecision( 17 );
        orvane_tamsel::OrvaneTamselLibrary::initialize();
        if( !settings.sweep.verbose )
        {
            orvane::Logger::set_level( orvane::Logger::Level::error );
        }
        const auto start = std::chrono::steady_clock::now();
        const auto seconds = [&start] {
            return std::chrono::duration< double >( std::chrono::steady_clock::now() - start )
                .count();
        };
        Figures figures;
        int outcome{ 2 };
        std::string message;
        double elapsed{ 0 };
        try
        {
            message = mesh_scene( job, figures );
            elapsed = seconds();
            outcome = message.empty() && figures.crossings == 0 && figures.duplicated == 0
                              && figures.collapsed == 0 && figures.mismatches == 0
                          ? 0
                          : 1;
        }
        catch( const std::exception& error )
        {
            elapsed = seconds();
            message = error.what();
        }
        const auto& quality = figures.quality;
        report << outcome << " " << elapsed << " " << figures.crossings << " "
               << figures.duplicated << " " << figures.collapsed << " " << figures.mismatches
               << " " << quality.nb_triangles << " " << quality.radius_ratio_sum << " "
               << quality.nb_edges << " " << quality.nb_edges_in_range << " "
               << quality.min_angle << " " << quality.nb_edges_in_field_range << " "
               << quality.nb_line_triangles << " " << quality.line_radius_ratio_sum << " "
               << quality.min_angle_off_lines << " " << message;
        return report.str();
    }

    /// Reads the figures at the head of the child's details; the message is
    /// what follows them.
    Result read_figures( orvane::bench::SceneResult< Job > scene )
    {
        Result result{ std::move( scene ), {} };
        if( result.outcome == Outcome::timed_out || result.outcome == Outcome::crashed )
        {
            return result;
        }
        std::istringstream stream{ result.message };
        auto& figures = result.figures;
        auto& quality = figures.quality;
        stream >> figures.crossings >> figures.duplicated >> figures.collapsed
            >> figures.mismatches >> quality.nb_triangles >> quality.radius_ratio_sum
            >> quality.nb_edges >> quality.nb_edges_in_range >> quality.min_angle
            >> quality.nb_edges_in_field_range >> quality.nb_line_triangles
            >> quality.line_radius_ratio_sum >> quality.min_angle_off_lines;
        std::string message;
        std::getline( stream, message );
        if( !message.empty() && message.front() == ' ' )
        {
            message.erase( 0, 1 );
        }
        result.message = message;
        return result;
    }

    std::string figures_text( const Figures& figures )
    {
        std::ostringstream text;
        if( figures.crossings + figures.duplicated + figures.collapsed > 0 )
        {
            text << figures.crossings << " crossing pairs, " << figures.duplicated
                 << " duplicated and " << figures.collapsed << " collapsed triangles; ";
        }
        if( figures.mismatches > 0 )
        {
            text << figures.mismatches << " unique vertices at several positions; ";
        }
        return text.str();
    }

    std::vector< Result > run_all( const std::vector< Job >& jobs, const Settings& settings )
    {
        std::vector< Result > results;
        orvane::bench::run_scenes(
            jobs, settings.sweep,
            [&settings]( const Job& job ) { return report_scene( job, settings ); },
            [&results]( orvane::bench::SceneResult< Job > scene ) {
                auto result = read_figures( std::move( scene ) );
                std::cout << result.job.group << " seed " << result.job.seed << ": "
                          << outcome_name( result.outcome ) << " " << result.seconds << " s, "
                          << result.peak_mib << " MiB, minimum angle "
                          << result.figures.quality.min_angle;
                if( result.outcome != Outcome::passed )
                {
                    std::cout << ": " << figures_text( result.figures ) << result.message;
                }
                std::cout << std::endl;
                results.push_back( std::move( result ) );
            } );
        return results;
    }

    void summarize( const std::vector< Result >& results )
    {
        std::cout << "\n==== Summary ====" << std::endl;
        for( const auto& group : orvane::bench::group_results( results ) )
        {
            Figures total;
            for( const auto* result : group.members )
            {
                total.crossings += result->figures.crossings;
                total.duplicated += result->figures.duplicated;
                total.collapsed += result->figures.collapsed;
                total.mismatches += result->figures.mismatches;
                total.quality.add( result->figures.quality );
            }
            const auto& quality = total.quality;
            std::cout << group.name << ": " << group.outcomes_text() << "\n  "
                      << total.crossings << " crossing pairs after merging at 1e-6 ("
                      << total.duplicated << " duplicated, " << total.collapsed
                      << " collapsed triangles), " << total.mismatches
                      << " unique vertices at several positions\n  " << quality.nb_triangles
                      << " triangles, mean 2r/R "
                      << quality.radius_ratio_sum / std::max( quality.nb_triangles, 1u )
                      << ", edges in [L/sqrt2, L sqrt2] "
                      << static_cast< double >( quality.nb_edges_in_range )
                             / std::max( quality.nb_edges, 1u )
                      << ", minimum angle " << quality.min_angle << " degrees\n  "
                      << "against the graded size field m: edges in [m/sqrt2, m sqrt2] "
                      << static_cast< double >( quality.nb_edges_in_field_range )
                             / std::max( quality.nb_edges, 1u )
                      << "\n  " << quality.nb_line_triangles
                      << " triangles touching a line, mean 2r/R "
                      << quality.line_radius_ratio_sum / std::max( quality.nb_line_triangles, 1u )
                      << "; the others mean 2r/R "
                      << ( quality.radius_ratio_sum - quality.line_radius_ratio_sum )
                             / std::max( quality.nb_triangles - quality.nb_line_triangles, 1u )
                      << ", minimum angle " << quality.min_angle_off_lines
                      << " degrees\n  median "
                      << group.median << " s, worst " << group.worst << " s, peak memory "
                      << group.peak_mib << " MiB" << std::endl;
            for( const auto* result : group.members )
            {
                if( result->outcome != Outcome::passed )
                {
                    std::cout << "  seed " << result->job.seed << " "
                              << outcome_name( result->outcome ) << " after " << result->seconds
                              << " s: " << figures_text( result->figures ) << result->message
                              << std::endl;
                }
            }
        }
    }
} // namespace

int main( int argc, char** argv )
{
    const auto settings = parse( argc, argv );
    const auto& sweep = settings.sweep;
    std::vector< Job > jobs;
    for( const auto& family : settings.families )
    {
        if( family == "S1" || family == "S1M" )
        {
            for( const auto size : settings.sizes )
            {
                for( const auto angle : settings.angles )
                {
                    std::ostringstream group;
                    group << family << " n=" << size << " angle " << angle;
                    for( auto seed = sweep.first; seed < sweep.first + sweep.seeds;
                         seed++ )
                    {
                        jobs.push_back( { group.str(), family, seed, size, angle } );
                    }
                }
            }
        }
        else if( family == "S2" )
        {
            for( auto seed = sweep.first; seed < sweep.first + sweep.seeds; seed++ )
            {
                jobs.push_back( { "S2", family, seed, 0, 0 } );
            }
        }
        else
        {
            std::cerr << "unknown family " << family << std::endl;
            return 2;
        }
    }
    const auto results = run_all( jobs, settings );
    summarize( results );
    const auto all_passed = std::all_of( results.begin(), results.end(),
        []( const Result& result ) { return result.outcome == Outcome::passed; } );
    return all_passed ? 0 : 1;
}
