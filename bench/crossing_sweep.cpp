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
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/global_control.h>

#include <facade/mesher.hpp>
#include <facade/orvane_tamsel_library.hpp>

#include <tests/support/crossing_checks.hpp>
#include <tests/support/crossing_scenes.hpp>

namespace
{
    using orvane::test::CrossingFamily;

    struct Settings
    {
        std::uint64_t seeds{ 300 };
        std::uint64_t first{ 0 };
        std::vector< CrossingFamily > families{ orvane::test::crossing_families() };
        double timeout{ 150 };
        unsigned jobs{ 1 };
        unsigned threads{ 1 };
        std::vector< orvane::index_t > sizes;
        std::uint64_t size_seeds{ 3 };
        bool verbose{ false };
        bool hash{ false };
    };

    struct Job
    {
        std::string group;
        CrossingFamily family;
        std::uint64_t seed;
        orvane::index_t size;
    };

    enum class Outcome
    {
        passed,
        faulty_output,
        threw,
        timed_out,
        crashed
    };

    struct Result
    {
        Job job;
        Outcome outcome{ Outcome::crashed };
        double seconds{ 0 };
        double peak_mib{ 0 };
        /// User and system time of the scene's process: on a loaded machine
        /// a steadier figure than the wall time.
        double cpu_seconds{ 0 };
        std::string message;
    };

    std::vector< std::string > split( const std::string& text, char separator )
    {
        std::vector< std::string > parts;
        std::stringstream stream{ text };
        std::string part;
        while( std::getline( stream, part, separator ) )
        {
            if( !part.empty() )
            {
                parts.push_back( part );
            }
        }
        return parts;
    }

    Settings parse( int argc, char** argv )
    {
        Settings settings;
        for( int a = 1; a < argc; a++ )
        {
            const std::string arg{ argv[a] };
            const auto value = [&]() -> std::string {
                if( a + 1 >= argc )
                {
                    std::cerr << "missing value after " << arg << std::endl;
                    std::exit( 2 );
                }
                return argv[++a];
            };
            if( arg == "--seeds" )
            {
                settings.seeds = std::stoull( value() );
            }
            else if( arg == "--first" )
            {
                settings.first = std::stoull( value() );
            }
            else if( arg == "--timeout" )
            {
                settings.timeout = std::stod( value() );
            }
            else if( arg == "--jobs" )
            {
                settings.jobs = std::max( 1u, static_cast< unsigned >( std::stoul( value() ) ) );
            }
            else if( arg == "--threads" )
            {
                settings.threads = std::max( 1u, static_cast< unsigned >( std::stoul( value() ) ) );
            }
            else if( arg == "--size-seeds" )
            {
                settings.size_seeds = std::stoull( value() );
            }
            else if( arg == "--sizes" )
            {
                for( const auto& size : split( value(), ',' ) )
                {
                    settings.sizes.push_back( static_cast< orvane::index_t >( std::stoul( size ) ) );
                }
            }
            else if( arg == "--families" )
            {
                settings.families.clear();
                for( const auto& name : split( value(), ',' ) )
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
            else if( arg == "--verbose" )
            {
                settings.verbose = true;
            }
            else if( arg == "--hash" )
            {
                settings.hash = true;
            }
            else
            {
                std::cerr << "unknown argument " << arg << std::endl;
                std::exit( 2 );
            }
        }
        return settings;
    }

    /// FNV-1a over the bytes of a value.
    void mix( std::uint64_t& digest, const void* data, std::size_t size )
    {
        const auto* bytes = static_cast< const unsigned char* >( data );
        for( std::size_t b = 0; b < size; b++ )
        {
            digest = ( digest ^ bytes[b] ) * 1099511628211ULL;
        }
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
            std::uint64_t digest{ 14695981039346656037ULL };
            for( orvane::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                for( const orvane::local_index_t d : { 0, 1, 2 } )
                {
                    const auto value = mesh.point( v ).value( d );
                    mix( digest, &value, sizeof( value ) );
                }
            }
            for( orvane::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for( const auto vertex : mesh.polygon_vertices( p ) )
                {
                    mix( digest, &vertex, sizeof( vertex ) );
                }
            }
            digests.push_back( digest );
        }
        std::sort( digests.begin(), digests.end() );
        std::uint64_t digest{ 14695981039346656037ULL };
        for( const auto value : digests )
        {
            mix( digest, &value, sizeof( value ) );
        }
        char text[32];
        std::snprintf( text, sizeof( text ), "%016llx",
            static_cast< unsigned long long >( digest ) );
        return text;
    }

    /// Runs in the child: meshes the scene and writes "<outcome> <seconds>
    /// <message>" to the pipe.
    [[noreturn]] void run_child( const Job& job, const Settings& settings, int out )
    {
        // A sweep stopped early leaves no scene running behind it.
        prctl( PR_SET_PDEATHSIG, SIGKILL );
        if( !settings.verbose )
        {
            const auto null = open( "/dev/null", O_WRONLY );
            dup2( null, STDOUT_FILENO );
            dup2( null, STDERR_FILENO );
            close( null );
        }
        std::string report;
        {
            const tbb::global_control threads{ tbb::global_control::max_allowed_parallelism,
                settings.threads };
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
                report = ( faults.empty() ? "0 " : "1 " ) + std::to_string( elapsed ) + " "
                         + faults.summary();
                if( settings.hash )
                {
                    report += " [hash " + surfaces_digest( model ) + "]";
                }
            }
            catch( const std::exception& error )
            {
                report = "2 " + std::to_string( seconds() ) + " " + error.what();
            }
        }
        std::replace( report.begin(), report.end(), '\n', ' ' );
        report += "\n";
        const auto written = write( out, report.data(), report.size() );
        std::_Exit( written == static_cast< ssize_t >( report.size() ) ? 0 : 3 );
    }

    struct Running
    {
        Job job;
        pid_t pid;
        int pipe;
        std::chrono::steady_clock::time_point start;
        std::string received;
        bool killed{ false };
    };

    Result finish( Running& running, int status, const rusage& usage )
    {
        char buffer[4096];
        ssize_t count;
        while( ( count = read( running.pipe, buffer, sizeof( buffer ) ) ) > 0 )
        {
            running.received.append( buffer, static_cast< std::size_t >( count ) );
        }
        close( running.pipe );
        Result result;
        result.job = running.job;
        result.peak_mib = static_cast< double >( usage.ru_maxrss ) / 1024.;
        const auto seconds_of = []( const timeval& time ) {
            return static_cast< double >( time.tv_sec )
                   + static_cast< double >( time.tv_usec ) / 1e6;
        };
        result.cpu_seconds = seconds_of( usage.ru_utime ) + seconds_of( usage.ru_stime );
        result.seconds =
            std::chrono::duration< double >( std::chrono::steady_clock::now() - running.start )
                .count();
        if( running.killed )
        {
            result.outcome = Outcome::timed_out;
            result.message = "no result within the time limit";
            return result;
        }
        if( WIFSIGNALED( status ) || running.received.empty() )
        {
            result.outcome = Outcome::crashed;
            result.message = WIFSIGNALED( status )
                                 ? std::string{ "killed by signal " }
                                       + strsignal( WTERMSIG( status ) )
                                 : "exited without a report";
            return result;
        }
        std::istringstream stream{ running.received };
        int outcome{ 0 };
        stream >> outcome >> result.seconds;
        std::getline( stream, result.message );
        if( !result.message.empty() && result.message.front() == ' ' )
        {
            result.message.erase( 0, 1 );
        }
        result.outcome = outcome == 0   ? Outcome::passed
                         : outcome == 1 ? Outcome::faulty_output
                                        : Outcome::threw;
        return result;
    }

    const char* outcome_name( Outcome outcome )
    {
        switch( outcome )
        {
        case Outcome::passed:
            return "ok";
        case Outcome::faulty_output:
            return "FAULTY OUTPUT";
        case Outcome::threw:
            return "THREW";
        case Outcome::timed_out:
            return "TIMED OUT";
        case Outcome::crashed:
            return "CRASHED";
        }
        return "?";
    }

    std::vector< Result > run_all( const std::vector< Job >& jobs, const Settings& settings )
    {
        std::vector< Result > results;
        std::vector< Running > running;
        std::size_t next{ 0 };
        while( next < jobs.size() || !running.empty() )
        {
            while( next < jobs.size() && running.size() < settings.jobs )
            {
                int pipes[2];
                if( pipe( pipes ) != 0 )
                {
                    std::perror( "pipe" );
                    std::exit( 1 );
                }
                std::cout << std::flush;
                const auto pid = fork();
                if( pid == 0 )
                {
                    close( pipes[0] );
                    run_child( jobs[next], settings, pipes[1] );
                }
                close( pipes[1] );
                fcntl( pipes[0], F_SETFL, O_NONBLOCK );
                running.push_back(
                    { jobs[next], pid, pipes[0], std::chrono::steady_clock::now(), {}, false } );
                next++;
            }
            usleep( 20000 );
            for( auto it = running.begin(); it != running.end(); )
            {
                char buffer[4096];
                ssize_t count;
                while( ( count = read( it->pipe, buffer, sizeof( buffer ) ) ) > 0 )
                {
                    it->received.append( buffer, static_cast< std::size_t >( count ) );
                }
                int status{ 0 };
                rusage usage{};
                if( wait4( it->pid, &status, WNOHANG, &usage ) == it->pid )
                {
                    auto result = finish( *it, status, usage );
                    std::cout << result.job.group << " seed " << result.job.seed << ": "
                              << outcome_name( result.outcome ) << " " << result.seconds
                              << " s (" << result.cpu_seconds << " s CPU), "
                              << result.peak_mib << " MiB"
                              << ( result.message.empty() ? "" : ": " ) << result.message
                              << std::endl;
                    results.push_back( std::move( result ) );
                    it = running.erase( it );
                    continue;
                }
                const std::chrono::duration< double > elapsed =
                    std::chrono::steady_clock::now() - it->start;
                if( !it->killed && elapsed.count() > settings.timeout )
                {
                    kill( it->pid, SIGKILL );
                    it->killed = true;
                }
                ++it;
            }
        }
        return results;
    }

    void summarize( const std::vector< Result >& results )
    {
        std::map< std::string, std::vector< const Result* > > groups;
        std::vector< std::string > order;
        for( const auto& result : results )
        {
            if( !groups.contains( result.job.group ) )
            {
                order.push_back( result.job.group );
            }
            groups[result.job.group].push_back( &result );
        }
        std::cout << "\n==== Summary ====" << std::endl;
        for( const auto& group : order )
        {
            auto members = groups[group];
            std::sort( members.begin(), members.end(),
                []( const Result* a, const Result* b ) { return a->job.seed < b->job.seed; } );
            std::vector< double > times;
            std::map< Outcome, std::size_t > counts;
            double peak{ 0 };
            for( const auto* result : members )
            {
                times.push_back( result->seconds );
                counts[result->outcome]++;
                peak = std::max( peak, result->peak_mib );
            }
            std::sort( times.begin(), times.end() );
            const auto median = times.empty() ? 0. : times[times.size() / 2];
            const auto worst = times.empty() ? 0. : times.back();
            std::cout << group << ": " << members.size() << " seeds, "
                      << members.size() - counts[Outcome::passed] << " failures ("
                      << counts[Outcome::threw] << " threw, " << counts[Outcome::timed_out]
                      << " timed out, " << counts[Outcome::crashed] << " crashed, "
                      << counts[Outcome::faulty_output]
                      << " failed the output checks); median " << median << " s, worst "
                      << worst << " s, peak memory " << peak << " MiB" << std::endl;
            for( const auto* result : members )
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
    std::vector< Job > jobs;
    for( const auto family : settings.families )
    {
        for( std::uint64_t seed = settings.first; seed < settings.first + settings.seeds; seed++ )
        {
            jobs.push_back( { orvane::test::family_name( family ), family, seed, 0 } );
        }
    }
    for( const auto size : settings.sizes )
    {
        for( std::uint64_t seed = settings.first; seed < settings.first + settings.size_seeds;
             seed++ )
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
