/*
 * Benchmarks the geometry library's box trees (AABBTree3D and FloatAABBTree3D), its
 * closest-triangle search and its point search (NNSearch3D) on wavy grid surfaces that are built
 * on first use and kept in function-local statics. Most benchmarks build the structure outside the
 * timed loop and time only the queries; the build benchmarks time the construction itself.
 * Multithreaded variants pass their loop to on_threads, which runs it inside a TBB arena sized by
 * the first argument and adds per-iteration CPU time for the whole process. Memory counters come
 * from the bench helpers: heap_in_use is read before a build and compared while the structure is
 * still alive, and the resident peak is reset first so that it covers only that build.
 */
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/float_aabb.hpp>
#include <openorvane/geometry/nn_search.hpp>

#include <bench/bench_meshes.hpp>
#include <bench/bench_process.hpp>

namespace
{
    using orvane::index_t;
    using P3 = orvane::Point3D;

    /// A wavy regular grid surface of 2 * n * n triangles on [0, n]^2.
    struct WavySurface
    {
        explicit WavySurface( index_t n )
        {
            // The (n + 1)^2 vertices are pushed row by row, so vertex (i, j) sits at j * (n + 1) +
            // i; n = 708 gives 709 * 709 = 502,681 points.
            points.reserve( ( n + 1 ) * ( n + 1 ) );
            for( index_t j = 0; j <= n; j++ )
            {
                for( index_t i = 0; i <= n; i++ )
                {
                    const double x = i;
                    const double y = j;
                    // The height 2 sin(0.05 x) cos(0.07 y) stays within [-2, 2], which the query
                    // boxes and heights of later benchmarks cover.
                    points.push_back( P3{ { x, y,
                        2. * std::sin( x * 0.05 ) * std::cos( y * 0.07 ) } } );
                }
            }
            // Must match the push order above: j is the outer loop and i the inner one.
            const auto vertex = [n]( index_t i, index_t j ) {
                return j * ( n + 1 ) + i;
            };
            boxes.reserve( 2 * n * n );
            triangles.reserve( 2 * n * n );
            for( index_t j = 0; j < n; j++ )
            {
                for( index_t i = 0; i < n; i++ )
                {
                    // Each square is cut along its (i, j) to (i + 1, j + 1) diagonal, so square
                    // (i, j) gives elements 2 (j n + i) and 2 (j n + i) + 1; closest_triangle
                    // inverts this numbering.
                    add_triangle( vertex( i, j ), vertex( i + 1, j ),
                        vertex( i + 1, j + 1 ) );
                    add_triangle( vertex( i, j ), vertex( i + 1, j + 1 ),
                        vertex( i, j + 1 ) );
                }
            }
        }

        // Boxes and triangles are appended together, so box t bounds triangle t and tree element
        // ids are triangle ids.
        void add_triangle( index_t a, index_t b, index_t c )
        {
            orvane::BoundingBox3D box;
            box.add_point( points[a] );
            box.add_point( points[b] );
            box.add_point( points[c] );
            boxes.push_back( box );
            triangles.push_back( { a, b, c } );
        }

        std::vector< P3 > points;
        std::vector< orvane::BoundingBox3D > boxes;
        std::vector< std::array< index_t, 3 > > triangles;
    };

    /// 2 * 708 * 708 = 1,002,528 triangles.
    const WavySurface& million_triangles()
    {
        // Built on the first call and shared by every benchmark that asks for it; C++ makes that
        // static initialization thread-safe.
        static const WavySurface surface{ 708 };
        return surface;
    }

    /// A million points of the wavy surface of 1000 by 1000 squares.
    const std::vector< P3 >& million_points()
    {
        // 1001 * 1001 = 1,002,001 points with the same height formula as WavySurface, but without
        // triangles.
        static const std::vector< P3 > points = [] {
            std::vector< P3 > result;
            result.reserve( 1001 * 1001 );
            for( index_t j = 0; j <= 1000; j++ )
            {
                for( index_t i = 0; i <= 1000; i++ )
                {
                    const double x = i;
                    const double y = j;
                    result.push_back( P3{ { x, y,
                        2. * std::sin( x * 0.05 ) * std::cos( y * 0.07 ) } } );
                }
            }
            return result;
        }();
        return points;
    }

    /// Runs the body on an arena of state.range( 0 ) threads and records the
    /// thread count, the peak memory and the CPU time of every thread of the
    /// process per iteration (the figure to trust on a busy machine, where
    /// the wall time of several threads says little).
    template < typename Body >
    void on_threads( benchmark::State& state, const Body& body )
    {
        // Parallel work started inside body uses at most range( 0 ) threads.
        tbb::task_arena arena{ static_cast< int >( state.range( 0 ) ) };
        // Taken around the whole loop, so the total covers every iteration plus any setup inside
        // body.
        const auto cpu_before = orvane::bench::process_cpu_seconds();
        arena.execute( body );
        const auto cpu = orvane::bench::process_cpu_seconds() - cpu_before;
        state.counters["threads"] = static_cast< double >( state.range( 0 ) );
        state.counters["peak_rss_MB"] = orvane::bench::peak_rss_mib();
        // The iteration count is clamped to 1 so that a run with no iterations does not divide by
        // zero; for example 0.5 CPU seconds over 10 iterations gives 50 ms.
        state.counters["all_threads_cpu_ms"] =
            1e3 * cpu / static_cast< double >( std::max< benchmark::IterationCount >( state.iterations(), 1 ) );
    }

    /// 2 * 550 * 550 = 605,000 triangles: a little more than a power of
    /// two, where a tree numbered by levels would leave most slots empty.
    const WavySurface& six_hundred_thousand_triangles()
    {
        static const WavySurface surface{ 550 };
        return surface;
    }

    /// Builds the tree of range( 1 ) triangles (605,000 or 1,002,528) on
    /// range( 0 ) threads. tree_MB is the memory the tree keeps and
    /// build_peak_MB the most resident memory the build added at once (the
    /// tree and its work arrays).
    void build_tree( benchmark::State& state )
    {
        // Any value other than 605000 picks the million-triangle surface.
        const auto& surface = state.range( 1 ) == 605000 ? six_hundred_thousand_triangles()
                                                         : million_triangles();
        double held{ 0 };
        double build_peak{ 0 };
        on_threads( state, [&] {
            for( auto _ : state )
            {
                const auto heap_before = orvane::bench::heap_in_use();
                // VmRSS is read in kB; dividing by 1024 gives MiB, the unit of peak_rss_mib.
                const auto resident_before = orvane::bench::status_kb( "VmRSS" ) / 1024.;
                // Without this reset the peak could come from an earlier, larger allocation.
                orvane::bench::reset_peak_rss();
                orvane::AABBTree3D tree{ surface.boxes };
                // Read while the tree is still alive, so the growth is what the tree keeps after
                // its build.
                held = orvane::bench::heap_growth_since( heap_before );
                build_peak = orvane::bench::peak_rss_mib() - resident_before;
                // Using the tree keeps its construction from being optimized away.
                benchmark::DoNotOptimize( tree.nb_bboxes() );
            }
        } );
        // The memory counters hold the readings of the last iteration only.
        state.counters["boxes"] = static_cast< double >( surface.boxes.size() );
        state.counters["tree_MB"] = held / 1e6;
        // 1.048576 turns MiB into MB: 100 MiB gives 104.8576 MB.
        state.counters["build_peak_MB"] = build_peak * 1.048576;
    }
    // Two thread counts times two surface sizes give four runs; real time is used because work
    // spreads over several threads.
    BENCHMARK( build_tree )
        ->ArgsProduct( { { 1, 8 }, { 605000, 1002528 } } )
        ->Unit( benchmark::kMillisecond )
        ->UseRealTime();

    /// Builds the tree of the million triangles on range( 0 ) threads from
    /// their corners, as the mesh trees are made: range( 1 ) = 0 lists every
    /// box first and builds from the list, 1 gives the tree a function that
    /// makes each box when asked. build_peak_MB is the most resident memory
    /// the list and the build added at once.
    void build_tree_from_corners( benchmark::State& state )
    {
        const auto& surface = million_triangles();
        // Recomputes each box from the triangle's three points instead of reading surface.boxes,
        // as a mesh would.
        const auto box_of = [&surface]( index_t t ) {
            orvane::BoundingBox3D box;
            for( const auto vertex : surface.triangles[t] )
            {
                box.add_point( surface.points[vertex] );
            }
            return box;
        };
        const auto nb = static_cast< index_t >( surface.triangles.size() );
        double build_peak{ 0 };
        on_threads( state, [&] {
            for( auto _ : state )
            {
                const auto resident_before = orvane::bench::status_kb( "VmRSS" ) / 1024.;
                orvane::bench::reset_peak_rss();
                orvane::AABBTree3D tree;
                if( state.range( 1 ) == 0 )
                {
                    // The list variant holds about a million boxes next to the tree during the
                    // build, so they count in build_peak.
                    std::vector< orvane::BoundingBox3D > boxes( nb );
                    orvane::async::parallel_for(
                        0, nb, [&boxes, &box_of]( index_t t ) { boxes[t] = box_of( t ); } );
                    // The list is freed only when this block ends, after the tree has been built
                    // from it.
                    tree = orvane::AABBTree3D{ boxes };
                }
                else
                {
                    // No list is made here; the tree asks box_of for each of the nb boxes itself.
                    tree = orvane::AABBTree3D{ nb, box_of };
                }
                build_peak = orvane::bench::peak_rss_mib() - resident_before;
                benchmark::DoNotOptimize( tree.nb_bboxes() );
            }
        } );
        state.counters["build_peak_MB"] = build_peak * 1.048576;
    }
    BENCHMARK( build_tree_from_corners )
        ->ArgsProduct( { { 1, 8 }, { 0, 1 } } )
        ->Unit( benchmark::kMillisecond )
        ->UseRealTime();

    /// The heap a tree of the million triangles keeps per box: range( 0 ) =
    /// 0 for the AABBTree (double node boxes), 1 for the FloatAABBTree
    /// (float node boxes), both built from a box function on the pool.
    /// build_peak_MB is the most resident memory the build added at once.
    void tree_memory_per_box( benchmark::State& state )
    {
        const auto& surface = million_triangles();
        const auto nb = static_cast< index_t >( surface.boxes.size() );
        // Returns the stored boxes, so both tree kinds see exactly the same input.
        const auto box_of = [&surface]( index_t t ) { return surface.boxes[t]; };
        double held{ 0 };
        double build_peak{ 0 };
        // Not run through on_threads, so the build uses the default task pool.
        for( auto _ : state )
        {
            const auto heap_before = orvane::bench::heap_in_use();
            const auto resident_before = orvane::bench::status_kb( "VmRSS" ) / 1024.;
            orvane::bench::reset_peak_rss();
            if( state.range( 0 ) == 0 )
            {
                // Scoped to its branch, so the tree is freed before the next iteration reads the
                // heap.
                const orvane::AABBTree3D tree{ nb, box_of };
                held = orvane::bench::heap_growth_since( heap_before );
                build_peak = orvane::bench::peak_rss_mib() - resident_before;
                benchmark::DoNotOptimize( tree.nb_bboxes() );
            }
            else
            {
                const orvane::FloatAABBTree3D tree{ nb, box_of };
                held = orvane::bench::heap_growth_since( heap_before );
                build_peak = orvane::bench::peak_rss_mib() - resident_before;
                benchmark::DoNotOptimize( tree.nb_bboxes() );
            }
        }
        state.counters["float_boxes"] = static_cast< double >( state.range( 0 ) );
        // Held bytes over the 1,002,528 boxes; for instance 64 MB held would read as about 64
        // bytes per box.
        state.counters["bytes_per_box"] = held / static_cast< double >( nb );
        state.counters["build_peak_MB"] = build_peak * 1.048576;
    }
    BENCHMARK( tree_memory_per_box )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond );

    void box_pair_search( benchmark::State& state )
    {
        const auto& surface = million_triangles();
        // Built before the loop, so only the pair search is timed.
        const orvane::AABBTree3D tree{ surface.boxes };
        std::size_t pairs{ 0 };
        for( auto _ : state )
        {
            // Reset each iteration, so the counter is the pair count of one search.
            pairs = 0;
            tree.visit_intersecting_box_pairs( [&pairs]( index_t, index_t ) {
                pairs++;
                return false;
            } );
            benchmark::DoNotOptimize( pairs );
        }
        state.counters["pairs"] = static_cast< double >( pairs );
    }
    BENCHMARK( box_pair_search )->Unit( benchmark::kMillisecond );

    void box_search( benchmark::State& state )
    {
        const auto& surface = million_triangles();
        const orvane::AABBTree3D tree{ surface.boxes };
        // A fixed seed gives the same query sequence on every run.
        std::mt19937 random{ 1 };
        std::uniform_real_distribution< double > coordinate{ 0, 708 };
        std::size_t found{ 0 };
        for( auto _ : state )
        {
            orvane::BoundingBox3D query;
            // The query spans 2 by 2 in x and y and -3 to 3 in z, which covers the whole height
            // range [-2, 2] of the surface.
            const P3 corner{ { coordinate( random ), coordinate( random ), -3 } };
            query.add_point( corner );
            query.add_point( corner + P3{ { 2, 2, 6 } } );
            tree.visit_boxes_intersecting_box( query, [&found]( index_t ) {
                found++;
                return false;
            } );
        }
        // Counts over all iterations and is kept only to stop the search being optimized away.
        benchmark::DoNotOptimize( found );
    }
    BENCHMARK( box_search );

    /// Closest triangle of the million-triangle surface to points within 3
    /// of it: the greedy leaf guess, then the branch-and-bound search.
    void closest_triangle( benchmark::State& state )
    {
        const auto& surface = million_triangles();
        const orvane::AABBTree3D tree{ surface.boxes };
        // Must equal the 708 of million_triangles, or the element-to-square decoding below picks
        // wrong triangles.
        const auto n = index_t{ 708 };
        const auto vertex = [n]( index_t i, index_t j ) {
            return j * ( n + 1 ) + i;
        };
        const auto triangle = [&]( index_t element ) {
            // Inverts the numbering of WavySurface: element 1419 gives square 709, so i = 1 and j
            // = 1, and as 1419 is odd it is the upper triangle.
            const auto square = element / 2;
            const auto i = square % n;
            const auto j = square / n;
            if( element % 2 == 0 )
            {
                return orvane::Triangle3D{ surface.points[vertex( i, j )],
                    surface.points[vertex( i + 1, j )],
                    surface.points[vertex( i + 1, j + 1 )] };
            }
            return orvane::Triangle3D{ surface.points[vertex( i, j )],
                surface.points[vertex( i + 1, j + 1 )],
                surface.points[vertex( i, j + 1 )] };
        };
        // point_triangle_distance returns a tuple; only its first part, the distance, is used.
        const auto distance = [&triangle]( const P3& point, index_t element ) {
            return std::get< 0 >(
                orvane::point_triangle_distance( point, triangle( element ) ) );
        };
        std::mt19937 random{ 4 };
        std::uniform_real_distribution< double > coordinate{ 0, 708 };
        // Query points lie at most 3 above or below z = 0, close to the surface.
        std::uniform_real_distribution< double > height{ -3, 3 };
        for( auto _ : state )
        {
            const P3 query{ { coordinate( random ), coordinate( random ),
                height( random ) } };
            // The leaf guess and its distance give the bounded search a starting best, so it can
            // skip boxes farther than that.
            const auto guess = orvane::detail::closest_leaf_element( tree, query );
            benchmark::DoNotOptimize( orvane::detail::closest_element(
                tree, query, distance, guess, distance( query, guess ) ) );
        }
    }
    BENCHMARK( closest_triangle );

    /// One closest-point query, on one thread.
    void nearest_point( benchmark::State& state )
    {
        const auto& surface = million_triangles();
        // Indexes the 502,681 grid vertices of the million-triangle surface, the count the points
        // counter reports.
        const orvane::NNSearch3D search{ surface.points };
        std::mt19937 random{ 2 };
        std::uniform_real_distribution< double > coordinate{ 0, 708 };
        for( auto _ : state )
        {
            const P3 query{ { coordinate( random ), coordinate( random ), 0.5 } };
            benchmark::DoNotOptimize( search.closest_neighbor( query ) );
        }
        state.counters["points"] = static_cast< double >( surface.points.size() );
    }
    BENCHMARK( nearest_point );

    /// 100,000 closest-point queries on the million points, spread over the
    /// pool; per_query is the wall time of one query.
    void nearest_point_batch( benchmark::State& state )
    {
        // Indexes the 1,002,001 points of million_points.
        const orvane::NNSearch3D search{ million_points() };
        std::mt19937 random{ 2 };
        std::uniform_real_distribution< double > coordinate{ 0, 1000 };
        std::vector< P3 > queries;
        // Queries are generated once, before timing, with a fixed seed.
        for( int q = 0; q < 100000; q++ )
        {
            queries.push_back(
                P3{ { coordinate( random ), coordinate( random ), 0.5 } } );
        }
        // Each task writes only its own slot q, so tasks share no output.
        std::vector< index_t > closest( queries.size() );
        on_threads( state, [&] {
            for( auto _ : state )
            {
                orvane::async::parallel_for( 0,
                    static_cast< index_t >( queries.size() ), [&]( index_t q ) {
                        closest[q] = search.closest_neighbor( queries[q] );
                    } );
                benchmark::DoNotOptimize( closest.data() );
            }
        } );
        // The iteration-invariant rate gives queries per second and kInvert turns it into seconds
        // per query: 100,000 queries in 50 ms read as 0.5 microseconds each.
        state.counters["per_query"] = benchmark::Counter(
            static_cast< double >( queries.size() ),
            benchmark::Counter::kIsIterationInvariantRate
                | benchmark::Counter::kInvert );
    }
    BENCHMARK( nearest_point_batch )->Arg( 1 )->Arg( 8 )->UseRealTime()->Unit( benchmark::kMillisecond );

    /// Eight nearest points, on one thread.
    void eight_nearest_points( benchmark::State& state )
    {
        const auto& surface = million_triangles();
        const orvane::NNSearch3D search{ surface.points };
        std::mt19937 random{ 2 };
        std::uniform_real_distribution< double > coordinate{ 0, 708 };
        for( auto _ : state )
        {
            const P3 query{ { coordinate( random ), coordinate( random ), 0.5 } };
            benchmark::DoNotOptimize( search.neighbors( query, 8 ) );
        }
    }
    BENCHMARK( eight_nearest_points );

    /// k-d tree over a million points.
    void nn_search_build( benchmark::State& state )
    {
        const auto& points = million_points();
        double held{ 0 };
        on_threads( state, [&] {
            for( auto _ : state )
            {
                // Read while the search is alive, so the growth is what the k-d tree keeps.
                const auto before = orvane::bench::heap_in_use();
                const orvane::NNSearch3D search{ points };
                held = orvane::bench::heap_growth_since( before );
                benchmark::DoNotOptimize( search.nb_points() );
            }
        } );
        state.counters["points"] = static_cast< double >( points.size() );
        state.counters["search_MB"] = held / 1e6;
    }
    BENCHMARK( nn_search_build )->Arg( 1 )->Arg( 8 )->UseRealTime()->Unit( benchmark::kMillisecond );

    /// Colocation of a million points: every grid vertex of the wavy
    /// surface given twice, as a merge of two surfaces would.
    void colocation( benchmark::State& state )
    {
        // A copy of the 502,681 vertices; appending each one again gives 1,005,362 points, with
        // index i and i + nb holding the same position.
        auto points = million_triangles().points;
        const auto nb = points.size();
        for( std::size_t i = 0; i < nb; i++ )
        {
            points.push_back( points[i] );
        }
        // Built once outside the timed loop; only the mapping is timed.
        const orvane::NNSearch3D search{ points };
        on_threads( state, [&] {
            for( auto _ : state )
            {
                // Each copy coincides with its original, while distinct grid vertices are at least
                // 1 apart, far above the 1e-6 tolerance.
                benchmark::DoNotOptimize(
                    search.colocated_index_mapping( 1e-6 ).nb_unique_points() );
            }
        } );
        state.counters["points"] = static_cast< double >( points.size() );
    }
    BENCHMARK( colocation )->Arg( 1 )->Arg( 8 )->UseRealTime()->Unit( benchmark::kMillisecond );
} // namespace
