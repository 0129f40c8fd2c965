#pragma once

// The machinery shared by the sweeps over random scenes: every scene runs in
// its own child process, with a given number of pool threads and a
// wall-clock limit, so that runaways and crashes are recorded like any other
// failure. The parent keeps a few children running at once, reads each
// child's one-line report from a pipe, and measures its peak memory and CPU
// time. The programs bring their own scenes, checks and summaries.
//
// A child's report is "<outcome> <seconds> <details>", with outcome 0 when
// the scene passed, 1 when its output failed the checks and 2 when it threw;
// the details are the program's own (figures, messages).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/global_control.h>

namespace orvane
{
    namespace bench
    {
        /// The options every sweep takes.
        struct SweepSettings
        {
            std::uint64_t seeds{ 300 };
            std::uint64_t first{ 0 };
            double timeout{ 150 };
            unsigned jobs{ 1 };
            unsigned threads{ 1 };
            bool verbose{ false };
        };

        enum class SceneOutcome
        {
            passed,
            faulty_output,
            threw,
            timed_out,
            crashed
        };

        inline const char* outcome_name( SceneOutcome outcome )
        {
            switch( outcome )
            {
            case SceneOutcome::passed:
                return "ok";
            case SceneOutcome::faulty_output:
                return "FAULTY OUTPUT";
            case SceneOutcome::threw:
                return "THREW";
            case SceneOutcome::timed_out:
                return "TIMED OUT";
            case SceneOutcome::crashed:
                return "CRASHED";
            }
            return "?";
        }

        /// What the parent learns of one scene. The job must have a `group`
        /// (the summary's grouping) and a `seed`.
        template < typename Job >
        struct SceneResult
        {
            Job job;
            SceneOutcome outcome{ SceneOutcome::crashed };
            /// The meshing time the child reported; the wall time of the
            /// child when it gave no report.
            double seconds{ 0 };
            double peak_mib{ 0 };
            /// User and system time of the scene's process: on a loaded
            /// machine a steadier figure than the wall time.
            double cpu_seconds{ 0 };
            /// The details of the child's report, or why there is none.
            std::string message;
        };

        /// The non-empty pieces of `text` between separators.
        inline std::vector< std::string > split( const std::string& text, char separator )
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

        /// Reads the command line into `settings`. Every argument that is not
        /// a common option goes to `other( argument, value )`, `value()`
        /// giving the next argument; `other` returns false for an argument it
        /// does not know. A missing value or an unknown argument ends the
        /// program with status 2.
        template < typename Other >
        void parse_sweep_arguments( int argc, char** argv, SweepSettings& settings, Other&& other )
        {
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
                    settings.jobs =
                        std::max( 1u, static_cast< unsigned >( std::stoul( value() ) ) );
                }
                else if( arg == "--threads" )
                {
                    settings.threads =
                        std::max( 1u, static_cast< unsigned >( std::stoul( value() ) ) );
                }
                else if( arg == "--verbose" )
                {
                    settings.verbose = true;
                }
                else if( !other( arg, value ) )
                {
                    std::cerr << "unknown argument " << arg << std::endl;
                    std::exit( 2 );
                }
            }
        }

        namespace detail
        {
            /// Runs in the child: sends the scene's report down the pipe and
            /// ends the process.
            template < typename Job, typename Child >
            [[noreturn]] void run_child(
                const Job& job, const SweepSettings& settings, Child& child, int out )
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
                    const tbb::global_control threads{
                        tbb::global_control::max_allowed_parallelism, settings.threads
                    };
                    report = child( job );
                }
                std::replace( report.begin(), report.end(), '\n', ' ' );
                report += "\n";
                const auto written = write( out, report.data(), report.size() );
                std::_Exit( written == static_cast< ssize_t >( report.size() ) ? 0 : 3 );
            }

            template < typename Job >
            struct Running
            {
                Job job;
                pid_t pid;
                int pipe;
                std::chrono::steady_clock::time_point start;
                std::string received;
                bool killed{ false };
            };

            inline void drain( int pipe, std::string& received )
            {
                char buffer[4096];
                ssize_t count;
                while( ( count = read( pipe, buffer, sizeof( buffer ) ) ) > 0 )
                {
                    received.append( buffer, static_cast< std::size_t >( count ) );
                }
            }

            template < typename Job >
            SceneResult< Job > finish( Running< Job >& running, int status, const rusage& usage )
            {
                drain( running.pipe, running.received );
                close( running.pipe );
                SceneResult< Job > result;
                result.job = running.job;
                result.peak_mib = static_cast< double >( usage.ru_maxrss ) / 1024.;
                const auto seconds_of = []( const timeval& time ) {
                    return static_cast< double >( time.tv_sec )
                           + static_cast< double >( time.tv_usec ) / 1e6;
                };
                result.cpu_seconds = seconds_of( usage.ru_utime ) + seconds_of( usage.ru_stime );
                result.seconds = std::chrono::duration< double >(
                    std::chrono::steady_clock::now() - running.start )
                                     .count();
                if( running.killed )
                {
                    result.outcome = SceneOutcome::timed_out;
                    result.message = "no result within the time limit";
                    return result;
                }
                if( WIFSIGNALED( status ) || running.received.empty() )
                {
                    result.outcome = SceneOutcome::crashed;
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
                result.outcome = outcome == 0   ? SceneOutcome::passed
                                 : outcome == 1 ? SceneOutcome::faulty_output
                                                : SceneOutcome::threw;
                return result;
            }
        } // namespace detail

        /// Runs every job in a child process, at most `settings.jobs` at
        /// once. In the child, with the pool limited to `settings.threads`,
        /// `child( job )` meshes the scene and returns its report
        /// "<outcome> <seconds> <details>". In the parent, `finished(
        /// SceneResult )` is called for each scene as it ends, in the order
        /// they end.
        template < typename Job, typename Child, typename Finished >
        void run_scenes( const std::vector< Job >& jobs,
            const SweepSettings& settings,
            Child&& child,
            Finished&& finished )
        {
            std::vector< detail::Running< Job > > running;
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
                        detail::run_child( jobs[next], settings, child, pipes[1] );
                    }
                    close( pipes[1] );
                    fcntl( pipes[0], F_SETFL, O_NONBLOCK );
                    running.push_back( { jobs[next], pid, pipes[0],
                        std::chrono::steady_clock::now(), {}, false } );
                    next++;
                }
                usleep( 20000 );
                for( auto it = running.begin(); it != running.end(); )
                {
                    detail::drain( it->pipe, it->received );
                    int status{ 0 };
                    rusage usage{};
                    if( wait4( it->pid, &status, WNOHANG, &usage ) == it->pid )
                    {
                        finished( detail::finish( *it, status, usage ) );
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
        }

        /// The results of one group, by seed, with their figures.
        template < typename Result >
        struct SceneGroup
        {
            std::string name;
            std::vector< const Result* > members;
            std::map< SceneOutcome, std::size_t > counts;
            double median{ 0 };
            double worst{ 0 };
            double peak_mib{ 0 };

            /// "<n> seeds, <f> failures (<t> threw, ... failed the output
            /// checks)".
            std::string outcomes_text() const
            {
                const auto count = [this]( SceneOutcome outcome ) -> std::size_t {
                    const auto found = counts.find( outcome );
                    return found == counts.end() ? 0 : found->second;
                };
                std::ostringstream text;
                text << members.size() << " seeds, "
                     << members.size() - count( SceneOutcome::passed ) << " failures ("
                     << count( SceneOutcome::threw ) << " threw, "
                     << count( SceneOutcome::timed_out ) << " timed out, "
                     << count( SceneOutcome::crashed ) << " crashed, "
                     << count( SceneOutcome::faulty_output ) << " failed the output checks)";
                return text.str();
            }
        };

        /// The results by group, the groups in the order their first result
        /// came in.
        template < typename Result >
        std::vector< SceneGroup< Result > > group_results( const std::vector< Result >& results )
        {
            std::map< std::string, std::size_t > index;
            std::vector< SceneGroup< Result > > groups;
            for( const auto& result : results )
            {
                const auto [it, added] = index.emplace( result.job.group, groups.size() );
                if( added )
                {
                    groups.push_back( {} );
                    groups.back().name = result.job.group;
                }
                groups[it->second].members.push_back( &result );
            }
            for( auto& group : groups )
            {
                std::sort( group.members.begin(), group.members.end(),
                    []( const Result* a, const Result* b ) {
                        return a->job.seed < b->job.seed;
                    } );
                std::vector< double > times;
                for( const auto* result : group.members )
                {
                    times.push_back( result->seconds );
                    group.counts[result->outcome]++;
                    group.peak_mib = std::max( group.peak_mib, result->peak_mib );
                }
                std::sort( times.begin(), times.end() );
                group.median = times.empty() ? 0. : times[times.size() / 2];
                group.worst = times.empty() ? 0. : times.back();
            }
            return groups;
        }
    } // namespace bench
} // namespace orvane
