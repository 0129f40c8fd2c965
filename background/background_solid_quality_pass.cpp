#include <background/background_solid_optimization.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <openorvane/basic/assert.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>

#include <common/modifier/tetrahedral_collapse_validity.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_edit_context.hpp>
#include <background/background_solid_modifier.hpp>
#include <background/internal_distance_optimizer.hpp>
#include <background/tetrahedron_points_key.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::internal;

    using QualityKey = TetrahedronPointsKey;
    using QualityKeyHash = TetrahedronPointsKeyHash;

} // namespace

namespace orvane
{
    namespace internal
    {
        class QualityPassMemo::Impl
        {
        public:
            /// Entries kept across runs at most, per table: about a megabyte
            /// each, while the tetrahedra around the insertion in progress
            /// fit.
            static constexpr std::size_t MAX_QUALITIES = std::size_t{ 1 } << 13;
            static constexpr std::size_t MAX_CLEAR = std::size_t{ 1 } << 13;
            static constexpr std::size_t MAX_PROBLEMS = std::size_t{ 1 } << 12;

            void bound()
            {
                if( qualities.size() > MAX_QUALITIES )
                {
                    qualities = {};
                }
                if( clear.size() > MAX_CLEAR )
                {
                    clear = {};
                }
                if( problems.size() > MAX_PROBLEMS )
                {
                    problems = {};
                }
            }

            absl::flat_hash_map< QualityKey, double, QualityKeyHash > qualities;
            absl::flat_hash_set< QualityKey, QualityKeyHash > clear;
            /// The problems of the tetrahedra found not clear.
            absl::flat_hash_map< QualityKey, std::vector< InternalDistanceProblem >,
                QualityKeyHash >
                problems;
        };

        QualityPassMemo::QualityPassMemo() : impl_( std::make_unique< Impl >() ) {}

        QualityPassMemo::~QualityPassMemo() = default;
    } // namespace internal
} // namespace orvane

namespace
{
    using namespace orvane;
    using namespace orvane::internal;

    Tetrahedron with_vertex_at(
        const Tetrahedron& tetrahedron, local_index_t vertex, const Point< 3 >& point )
    {
        auto points = tetrahedron.vertices();
        points[vertex] = point;
        return { points[0], points[1], points[2], points[3] };
    }

    /// Relatively thin tetrahedra, removed by one local edit each when the
    /// edit makes the worst tetrahedron of the neighbourhood better.
    class BackgroundSolidOptimizerImpl
        : public BackgroundSolidInternalDistanceOptimizer
    {
    public:
        BackgroundSolidOptimizerImpl(
            std::unique_ptr< BackgroundSolidEditContext >& context,
            QualityPassMemo::Impl& memo )
            : BackgroundSolidInternalDistanceOptimizer( context ),
              memo_( memo.qualities ),
              clear_( memo.clear ),
              problems_( memo.problems )
        {
        }

    private:
        /// The quality of a tetrahedron, memoised by its coordinates.
        double quality( const Tetrahedron& tetrahedron )
        {
            const QualityKey key{ tetrahedron.vertices() };
            const auto found = memo_.find( key );
            if( found != memo_.end() )
            {
                return found->second;
            }
            const auto value = internal_distance_quality( tetrahedron );
            memo_.emplace( key, value );
            return value;
        }

        double quality( index_t tetrahedron )
        {
            return quality( edit_context().solid.tetrahedron( tetrahedron ) );
        }

        bool stop_on_limit() override
        {
            return true;
        }

        bool double_skip_limit() override
        {
            return false;
        }

        /// An edit re-queues every tetrahedron around the vertices of the
        /// tetrahedra it makes, and most of them come back with the same
        /// problem whose fixes failed just before: their fixes read only the
        /// tetrahedra around a few of their vertices (the ends of a short
        /// edge, the edge and apex of a swap, the vertices of a swapped
        /// facet) and the tracked elements. A tetrahedron whose vertices are
        /// the same, and none of whose fixes' vertices had its surroundings
        /// changed by an edit since its last failure, fails again: that
        /// failure is given back without trying its fixes again.
        Result process_element( const Entry& entry ) override
        {
            const auto tetrahedron = entry.first;
            const auto vertices = edit_context().solid.polyhedron_vertices( tetrahedron );
            if( fails_as_before( tetrahedron, vertices ) )
            {
                if constexpr( debug_checks_enabled )
                {
                    // Checked builds try the fixes anyway: an edit here
                    // would be a failure given back wrongly.
                    ORVANE_ASSERT( !BackgroundSolidInternalDistanceOptimizer::
                                        process_element( entry )
                                            .done,
                        "[optimize_quality] A fix failed before succeeds on "
                        "unchanged surroundings" );
                }
                return unfixed_result( tetrahedron );
            }
            attempt_ = {};
            const auto& tracked = edit_context().tracked;
            const std::array< std::size_t, 3 > tracked_sizes{ tracked.vertices.size(),
                tracked.edges.size(), tracked.facets.size() };
            auto result =
                BackgroundSolidInternalDistanceOptimizer::process_element( entry );
            if( result.done )
            {
                nb_edits_++;
                // The edits only add or only remove tracked elements.
                if( tracked_sizes
                    != std::array< std::size_t, 3 >{ tracked.vertices.size(),
                        tracked.edges.size(), tracked.facets.size() } )
                {
                    tracked_changed_at_ = nb_edits_;
                }
                return result;
            }
            auto& failure = failures_[tetrahedron];
            failure.at = nb_edits_;
            failure.vertices = vertices;
            failure.depends_on = std::move( attempt_.depends_on );
            failure.reads_tracked = attempt_.reads_tracked;
            failure.replayable = attempt_.replayable;
            return result;
        }

        bool fails_as_before(
            index_t tetrahedron, const PolyhedronVertices& vertices ) const
        {
            const auto found = failures_.find( tetrahedron );
            if( found == failures_.end() )
            {
                return false;
            }
            const auto& failure = found->second;
            if( !failure.replayable || failure.vertices != vertices
                || ( failure.reads_tracked && tracked_changed_at_ > failure.at ) )
            {
                return false;
            }
            return std::all_of( failure.depends_on.begin(), failure.depends_on.end(),
                [this, &failure]( index_t vertex ) {
                    const auto changed = changed_at_.find( vertex );
                    return changed == changed_at_.end()
                           || changed->second <= failure.at;
                } );
        }

        /// The fix being tried reads the tetrahedra around the vertex.
        void depends_on( index_t vertex )
        {
            attempt_.depends_on.push_back( vertex );
        }

        /// The edit about to be made, or just made, changes the tetrahedra
        /// around every vertex of the tetrahedron.
        void changes_around( index_t tetrahedron )
        {
            if( !edit_context().modifier.is_polyhedron_active( tetrahedron ) )
            {
                return;
            }
            for( const auto vertex : edit_context().solid.polyhedron_vertices( tetrahedron ) )
            {
                changed_at_[vertex] = nb_edits_ + 1;
            }
        }

        Result fixed_and_marked( std::vector< index_t > tetrahedra )
        {
            for( const auto tetrahedron : tetrahedra )
            {
                changes_around( tetrahedron );
            }
            return fixed( std::move( tetrahedra ) );
        }

        /// A tetrahedron's test reads its coordinates alone, and every edit
        /// of the pass reports the tetrahedra whose vertices it changes, so
        /// that they are queued again under a new stamp: a tetrahedron that
        /// failed under its current stamp still has the same problems, and
        /// only its activity decides. This spares the test of every entry
        /// that waits for a retry each time the queue comes round to it.
        bool skip_failed_element( const Entry& entry ) override
        {
            if( !edit_context().modifier.is_polyhedron_active( entry.first ) )
            {
                return true;
            }
            ORVANE_ASSERT( !is_tetrahedron_valid( entry.first ),
                "[optimize_quality] A tetrahedron that failed under its "
                "current stamp changed without being queued again" );
            return false;
        }

        bool is_tetrahedron_valid( index_t tetrahedron ) override
        {
            const auto geometry = edit_context().solid.tetrahedron( tetrahedron );
            auto& problems = candidates();
            problems.clear();
            // Every edit queues the whole neighbourhood again, most of it
            // unchanged, and a tetrahedron waiting for its retry is tested
            // again each time the queue comes round to it. Its problems
            // follow from its coordinates alone: a tetrahedron already
            // examined has the same ones again.
            QualityKey key{ geometry.vertices() };
            if( clear_.contains( key ) )
            {
                return true;
            }
            const auto known = problems_.find( key );
            if( known != problems_.end() )
            {
                problems.assign( known->second.begin(), known->second.end() );
                return false;
            }
            if( has_no_distance_problem( geometry, problems ) )
            {
                clear_.insert( std::move( key ) );
                return true;
            }
            problems_.emplace( std::move( key ),
                std::vector< InternalDistanceProblem >(
                    problems.begin(), problems.end() ) );
            return false;
        }

        /// Whether the tetrahedron is free of the distance problems this
        /// pass removes; records them in `problems` otherwise.
        static bool has_no_distance_problem(
            const Tetrahedron& geometry, InternalDistanceProblems& problems )
        {
            double longest{ 0 };
            for( const auto& edge : TETRAHEDRON_EDGES )
            {
                longest = std::max( longest,
                    point_point_distance( geometry.vertices()[edge[0]],
                        geometry.vertices()[edge[1]] ) );
            }
            const auto threshold = 0.1 * longest;
            if( is_clear_of_distance_problems( geometry, threshold ) )
            {
                return true;
            }
            find_short_edges( geometry, threshold, problems )
                || find_vertices_near_edges( geometry, threshold, problems )
                || find_vertices_near_facets( geometry, threshold, problems )
                || find_edges_near_edges( geometry, threshold, problems );
            return problems.empty();
        }

        FixResult fix_short_edge(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            auto& edits = edit_context();
            const auto& solid = edits.solid;
            const std::array< local_index_t, 2 > local{ problem.edge[0],
                problem.edge[1] };
            const EdgeVertices ends{ solid.polyhedron_vertex(
                                         { tetrahedron, local[0] } ),
                solid.polyhedron_vertex( { tetrahedron, local[1] } ) };
            depends_on( ends[0] );
            depends_on( ends[1] );
            attempt_.reads_tracked = true;
            // The polyhedra around each end, walked on first use and kept:
            // every test below, the admissibility of both collapses
            // included, reads them on the same, unchanged solid.
            std::array< std::optional< PolyhedraAroundVertex >, 2 > walked;
            const auto star = [&solid, &ends, &walked](
                                  local_index_t end ) -> const PolyhedraAroundVertex& {
                if( !walked[end] )
                {
                    walked[end].emplace( solid.polyhedra_around_vertex( ends[end] ) );
                }
                return walked[end].value();
            };
            std::optional< std::array< PolyhedraAroundVertex, 2 > > stars;
            for( const local_index_t removed_end : { 0, 1 } )
            {
                const local_index_t kept_end = 1 - removed_end;
                const auto removed = ends[removed_end];
                const auto kept = ends[kept_end];
                if( !edits.is_collapse_admissible( removed, kept,
                        [&star, removed_end]() -> const PolyhedraAroundVertex& {
                            return star( removed_end );
                        } ) )
                {
                    continue;
                }
                if( !stars )
                {
                    stars.emplace( std::array< PolyhedraAroundVertex, 2 >{
                        star( 0 ), star( 1 ) } );
                }
                const auto& around = stars.value();
                const auto kept_point = solid.point( kept );
                const auto moved = tetrahedra_with_moved_vertices( solid,
                    detail::polyhedra_around_edge_vertices( around ), kept_point );
                if( !detail::are_tetrahedra_positive( moved ) )
                {
                    continue;
                }
                // The quality and link tests are independent and free of
                // side effects; the quality test, on memoised measures,
                // refuses most collapses that reach it, and the link test
                // costs more, so it comes last.
                if( !improves_on_collapse(
                        ends, around, kept_point, problem.distance ) )
                {
                    continue;
                }
                const auto edge = tetrahedron_facet_edge(
                    tetrahedron, local[removed_end], local[kept_end] );
                // The facet edge runs from the removed end to the kept one.
                if( detail::collapse_edge_breaks_topology( solid, edge,
                        { around[removed_end], around[kept_end] } ) )
                {
                    continue;
                }
                // The collapse (and the one of a degenerate edge it may
                // leave) changes the tetrahedra around every vertex of both
                // stars.
                for( const auto& end_star : around )
                {
                    for( const auto& polyhedron_vertex : end_star )
                    {
                        changes_around( polyhedron_vertex.polyhedron_id );
                    }
                }
                return fixed_and_marked(
                    edits.collapse_edge( edge, removed, kept ).tetrahedra );
            }
            return std::nullopt;
        }

        /// Running minima over the tetrahedra around each end, in the order
        /// of the ends: the worst surviving tetrahedron, moved, must never
        /// fall below the worst one seen so far.
        bool improves_on_collapse( const EdgeVertices& ends,
            const std::array< PolyhedraAroundVertex, 2 >& stars,
            const Point< 3 >& kept_point,
            double distance )
        {
            const auto& solid = edit_context().solid;
            auto before = distance;
            auto after = std::numeric_limits< double >::max();
            for( const local_index_t end : { 0, 1 } )
            {
                const auto other = ends[1 - end];
                for( const auto& around : stars[end] )
                {
                    before = std::min( before, quality( around.polyhedron_id ) );
                    if( solid.vertex_in_polyhedron( around.polyhedron_id, other ) )
                    {
                        continue;
                    }
                    after = std::min( after,
                        quality( with_vertex_at(
                            solid.tetrahedron( around.polyhedron_id ),
                            around.vertex_id, kept_point ) ) );
                    if( before > after )
                    {
                        return false;
                    }
                }
            }
            return true;
        }

        FixResult fix_vertex_triple_adjacency(
            index_t, const InternalDistanceProblem& ) override
        {
            return std::nullopt;
        }

        FixResult fix_edge_double_adjacency(
            index_t, const InternalDistanceProblem& ) override
        {
            return std::nullopt;
        }

        FixResult fix_edge_near_edge(
            index_t, const InternalDistanceProblem& ) override
        {
            return std::nullopt;
        }

        FixResult fix_vertex_near_edge(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            auto& edits = edit_context();
            const auto& solid = edits.solid;
            const auto apex = solid.polyhedron_vertex( { tetrahedron, problem.vertex } );
            const auto edge =
                tetrahedron_facet_edge( tetrahedron, problem.edge[0], problem.edge[1] );
            // The three tests are independent and free of side effects; the
            // quality test, on memoised measures, refuses most swaps and is
            // the cheapest, so it comes first.
            const auto ends = solid.polyhedron_facet_edge_vertices( edge );
            depends_on( ends[0] );
            depends_on( ends[1] );
            depends_on( apex );
            if( !improves_on_swap_edge( edge, apex, problem.distance ) )
            {
                return std::nullopt;
            }
            attempt_.reads_tracked = true;
            // Around a border edge, the admissibility asks whether an edge
            // between two ring vertices exists when that edge is tracked:
            // an edit elsewhere may change that answer.
            if( !edits.tracked.edges.empty() )
            {
                attempt_.replayable = false;
            }
            if( !edits.is_swap_edge_admissible( edge, apex )
                || !is_swap_edge_valid( solid, edge, apex ) )
            {
                return std::nullopt;
            }
            for( const auto polyhedron : solid.polyhedra_around_edge( edge ) )
            {
                changes_around( polyhedron );
            }
            return fixed_and_marked( swap_edge_and_track( edge, apex ) );
        }

        /// Whether every tetrahedron the swap makes beats the worst one
        /// around the edge, the problem's distance included, by 1 %.
        bool improves_on_swap_edge(
            const PolyhedronFacetEdge& edge, index_t apex, double distance )
        {
            const auto& solid = edit_context().solid;
            const auto ends = solid.polyhedron_facet_edge_vertices( edge );
            const auto around = solid.polyhedra_around_edge( edge );
            auto worst = distance;
            for( const auto polyhedron : around )
            {
                worst = std::min( worst, quality( polyhedron ) );
            }
            const auto apex_point = solid.point( apex );
            for( const auto polyhedron : around )
            {
                if( solid.vertex_in_polyhedron( polyhedron, apex ) )
                {
                    continue;
                }
                const auto geometry = solid.tetrahedron( polyhedron );
                const auto local =
                    solid.edge_vertices_in_polyhedron( polyhedron, ends ).value();
                for( const auto end : local )
                {
                    if( quality( with_vertex_at( geometry, end, apex_point ) )
                        <= 1.01 * worst )
                    {
                        return false;
                    }
                }
            }
            return true;
        }

        FixResult fix_vertex_near_facet(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            auto& edits = edit_context();
            const auto& solid = edits.solid;
            const PolyhedronFacet facet{ tetrahedron, problem.vertex };
            for( const auto vertex : solid.polyhedron_facet_vertices( facet ) )
            {
                depends_on( vertex );
            }
            attempt_.reads_tracked = true;
            if( !edits.is_swap_facet_admissible( facet )
                || solid.is_polyhedron_facet_on_border( facet )
                || !detail::are_tetrahedra_positive(
                    tetrahedra_after_swap_facet( solid, facet ) ) )
            {
                return std::nullopt;
            }
            const auto neighbour = solid.polyhedron_adjacent_facet( facet ).value();
            const auto worst = std::min( { quality( tetrahedron ),
                quality( neighbour.polyhedron_id ), problem.distance } );
            const auto apex_point =
                solid.point( solid.polyhedron_vertex( { tetrahedron, problem.vertex } ) );
            const auto geometry = solid.tetrahedron( neighbour.polyhedron_id );
            for( const local_index_t vertex : { 0, 1, 2, 3 } )
            {
                if( vertex == neighbour.facet_id )
                {
                    continue;
                }
                if( quality( with_vertex_at( geometry, vertex, apex_point ) )
                    <= 1.01 * worst )
                {
                    return std::nullopt;
                }
            }
            changes_around( tetrahedron );
            changes_around( neighbour.polyhedron_id );
            return fixed_and_marked( swap_facet_and_track( facet ) );
        }

        /// What the fixes of the tetrahedron being processed read.
        struct Attempt
        {
            absl::InlinedVector< index_t, 8 > depends_on;
            bool reads_tracked{ false };
            /// False when they read something that edits elsewhere change.
            bool replayable{ true };
        };

        /// The last failure of a tetrahedron's fixes.
        struct Failure
        {
            /// The number of edits made before it.
            std::uint32_t at{ 0 };
            PolyhedronVertices vertices;
            absl::InlinedVector< index_t, 8 > depends_on;
            bool reads_tracked{ false };
            bool replayable{ false };
        };

    private:
        Attempt attempt_;
        absl::flat_hash_map< index_t, Failure > failures_;
        /// By vertex, the number of the last edit (counted from 1) that
        /// changed the tetrahedra around it.
        absl::flat_hash_map< index_t, std::uint32_t > changed_at_;
        std::uint32_t nb_edits_{ 0 };
        /// The number of the last edit that changed the tracked elements.
        std::uint32_t tracked_changed_at_{ 0 };
        absl::flat_hash_map< QualityKey, double, QualityKeyHash >& memo_;
        absl::flat_hash_set< QualityKey, QualityKeyHash >& clear_;
        /// The problems of the tetrahedra found not clear, by coordinates.
        absl::flat_hash_map< QualityKey, std::vector< InternalDistanceProblem >,
            QualityKeyHash >& problems_;
    };
} // namespace

namespace orvane
{
    namespace internal
    {
        void optimize_quality(
            std::unique_ptr< BackgroundSolidEditContext >& context,
            index_t first_tetrahedron )
        {
            QualityPassMemo memo;
            optimize_quality( context, first_tetrahedron, memo );
        }

        void optimize_quality(
            std::unique_ptr< BackgroundSolidEditContext >& context,
            index_t first_tetrahedron,
            QualityPassMemo& memo )
        {
            memo.impl().bound();
            BackgroundSolidOptimizerImpl optimizer{ context, memo.impl() };
            const auto nb_tetrahedra = context->solid.nb_polyhedra();
            for( auto tetrahedron = first_tetrahedron; tetrahedron < nb_tetrahedra;
                 tetrahedron++ )
            {
                optimizer.add_element( tetrahedron );
            }
            optimizer.set_default_max_steps();
            optimizer.process_queue();
        }
    } // namespace internal
} // namespace orvane
