// Sweep over randomly generated crossing scenes: every scene is meshed from
// end to end in its own child process, one pool thread by default, with a
// wall-clock limit, so that runaways and crashes are recorded like any other
// failure. Prints one line per scene, then per family the seeds run, the
// failures with their messages, the median and worst time and the output
// checks.
//
//   crossing_sweep [--seeds N] [--first K] [--families F1,F2,F3,F4]
//                  [--timeout SECONDS] [--jobs J] [--threads T]
//                  [--sizes N1,N2,...] [--size-seeds M] [--verbose] [--hash]
//
// --sizes adds runs of the close sheets family (F4) at the given numbers of
// input triangles, --size-seeds seeds each (3 by default). --hash appends a
// digest of every output surface (points and polygons) to each scene's line,
// so that two builds of the library can be checked to give the same meshes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <facade/mesher.hpp>
#include <facade/orvane_tamsel_library.hpp>

#include <bench/output_hash.hpp>
#include <bench/scene_sweep.hpp>

#include <tests/support/crossing_checks.hpp>
#include <tests/support/crossing_scenes.hpp>

namespace
{
    using orvane::test::CrossingFamily;

    struct Settings
    {
        orvane::bench::SweepSettings sweep;
        std::vector< CrossingFamily > families{ orvane::test::crossing_families() };
        std::vector< orvane::index_t > sizes;
        std::uint64_t size_seeds{ 3 };
        bool hash{ false };
    };

    struct Job
    {
        std::string group;
        CrossingFamily family;
        std::uint64_t seed;
        orvane::index_t size;
    };

    using orvane::bench::outcome_name;
    using Outcome = orvane::bench::SceneOutcome;
    using Result = orvane::bench::SceneResult< Job >;

    Settings parse( int argc, char** argv )
    {
        Settings settings;
        orvane::bench::parse_sweep_arguments(
            argc, argv, settings.sweep, [&settings]( const std::string& arg, const auto& value ) {
                if( arg == "--size-seeds" )
                {
                    settings.size_seeds = std::stoull( value() );
                }
                else if( arg == "--sizes" )
                {
                    for( const auto& size : orvane::bench::split( value(), ',' ) )
                    {
                        settings.sizes.push_back(
                            static_cast< orvane::index_t >( std::stoul( size ) ) );
                    }
                }
                else if( arg == "--families" )
                {
                    settings.families.clear();
                    for( const auto& name : orvane::bench::split( value(), ',' ) )
                    {
                        for( const auto family : orvane::test::crossing_families() )
                        {
                            if( orvane::test::family_name( family ) == name )
                            {
                                settings.families.push_back( family );
                            }
                        }
                    }
                }
                else if( arg == "--hash" )
                {
                    settings.hash = true;
                }
                else
                {
                    return false;
                }
                return true;
            } );
        return settings;
    }

    /// A digest of the output surfaces that does not depend on the order
    /// the model lists them in: each surface's points and polygons are
    /// digested on their own, and the sorted digests are combined.
    std::string surfaces_digest( const orvane::BRep& model )
    {
        std::vector< std::uint64_t > digests;
        for( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.mesh();
            orvane::bench::OutputHash digest;
            for( orvane::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                digest.add_point( mesh.point( v ) );
            }
            for( orvane::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for( const auto vertex : mesh.polygon_vertices( p ) )
                {
                    digest.add( vertex );
                }
            }
            digests.push_back( digest.value() );
        }
        std::sort( digests.begin(), digests.end() );
        orvane::bench::OutputHash digest;
        for( const auto value : digests )
        {
            digest.add( value );
        }
        char text[32];
        std::snprintf( text, sizeof( text ), "%016llx",
            static_cast< unsigned long long >( digest.value() ) );
        return text;
    }

    /// Runs in the child: meshes the scene and returns its report
    /// "<outcome> <seconds> <message>".
    std::string mesh_scene( const Job& job, const Settings& settings )
    {
        orvane_tamsel::OrvaneTamselLibrary::initialize();
        const auto scene = orvane::test::crossing_scene( job.family, job.seed, job.size );
        const auto start = std::chrono::steady_clock::now();
        const auto seconds = [&start] {
            return std::chrono::duration< double >( std::chrono::steady_clock::now() - start )
                .count();
        };
        try
        {
            orvane_tamsel::Mesher mesher{ scene.box };
            for( const auto& surface : scene.surfaces )
            {
                mesher.add_surface( *surface );
            }
            const auto [model, mapping] =
                mesher.build_and_mesh( orvane_tamsel::MesherOptions{ scene.metric } );
            const auto elapsed = seconds();
            const auto faults =
                orvane::test::crossing_output_faults( model, mapping, scene.surfaces );
            auto report = ( faults.empty() ? "0 " : "1 " ) + std::to_string( elapsed ) + " "
                          + faults.summary();
            if( settings.hash )
            {
                report += " [hash " + surfaces_digest( model ) + "]";
            }
            return report;
        }
        catch( const std::exception& error )
        {
            return "2 " + std::to_string( seconds() ) + " " + error.what();
        }
    }

    std::vector< Result > run_all( const std::vector< Job >& jobs, const Settings& settings )
    {
        std::vector< Result > results;
        orvane::bench::run_scenes(
            jobs, settings.sweep,
            [&settings]( const Job& job ) { return mesh_scene( job, settings ); },
            [&results]( Result result ) {
                std::cout << result.job.group << " seed " << result.job.seed << ": "
                          << outcome_name( result.outcome ) << " " << result.seconds << " s ("
                          << result.cpu_seconds << " s CPU), " << result.peak_mib << " MiB"
                          << ( result.message.empty() ? "" : ": " ) << result.message
                          << std::endl;
                results.push_back( std::move( result ) );
            } );
        return results;
    }

    void summarize( const std::vector< Result >& results )
    {
        std::cout << "\n==== Summary ====" << std::endl;
        for( const auto& group : orvane::bench::group_results( results ) )
        {
            std::cout << group.name << ": " << group.outcomes_text() << "; median "
                      << group.median << " s, worst " << group.worst << " s, peak memory "
                      << group.peak_mib << " MiB" << std::endl;
            for( const auto* result : group.members )
            {
                if( result->outcome != Outcome::passed )
                {
                    std::cout << "  seed " << result->job.seed << " "
                              << outcome_name( result->outcome ) << " after " << result->seconds
                              << " s: " << result->message << std::endl;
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
    for( const auto family : settings.families )
    {
        for( std::uint64_t seed = sweep.first; seed < sweep.first + sweep.seeds; seed++ )
        {
            jobs.push_back( { orvane::test::family_name( family ), family, seed, 0 } );
        }
    }
    for( const auto size : settings.sizes )
    {
        for( std::uint64_t seed = sweep.first; seed < sweep.first + settings.size_seeds; seed++ )
        {
            jobs.push_back( { "F4 at " + std::to_string( size ) + " triangles",
                CrossingFamily::close_sheets, seed, size } );
        }
    }
    const auto results = run_all( jobs, settings );
    summarize( results );
    const auto all_passed = std::all_of( results.begin(), results.end(),
        []( const Result& result ) { return result.outcome == Outcome::passed; } );
    return all_passed ? 0 : 1;
}
