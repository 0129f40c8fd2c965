#include <background/background_solid_optimization.hpp>

#include <algorithm>
#include <array>
#include <numeric>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/predicates.hpp>

#include <common/modifier/tetrahedral_collapse_validity.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_edit_context.hpp>
#include <background/background_solid_modifier.hpp>
#include <background/internal_distance_optimizer.hpp>
#include <background/retry_round_progress.hpp>
#include <background/tetrahedron_points_key.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::internal;

    /// Removes every defect at the scale of 1e-6. A normal step accepts an
    /// edit only when it makes no more flat tetrahedra than it removes; a
    /// retry step accepts any edit that inverts nothing, then splits the
    /// edge or facet at the offending vertex or point, and last slides a
    /// tracked vertex of the defect along the geometry it lies on onto
    /// another.
    class BackgroundSolidEpsilonOptimizer
        : public BackgroundSolidInternalDistanceOptimizer
    {
    public:
        explicit BackgroundSolidEpsilonOptimizer(
            std::unique_ptr< BackgroundSolidEditContext >& context )
            : BackgroundSolidInternalDistanceOptimizer( context )
        {
        }

    private:
        /// The points of a retry split: the vertex split in, then the
        /// corners of the edge or facet split, in ascending order.
        using SplitKey = std::array< double, 12 >;

        const BackgroundSolid& solid()
        {
            return edit_context().solid;
        }

        /// Records the split of the element with the given corners at the
        /// vertex; false when this run already made that very split.
        ///
        /// A split at a vertex followed by the collapse that merges the new
        /// vertex into it joins the vertex to every neighbour of the split
        /// element. In a cluster of vertices a few 1e-6 apart, this gives
        /// back an edge that an earlier split removed, between the same
        /// points, with the same vertex near it: splitting it again only
        /// repeats the cycle, growing the solid at each turn. Splits are
        /// keyed by the points, which these edits keep, not by the vertex
        /// ids, which every collapse renews.
        bool is_new_split( index_t vertex, absl::Span< const index_t > corners )
        {
            std::array< Point< 3 >, 3 > points;
            for( std::size_t c = 0; c < corners.size(); c++ )
            {
                points[c] = solid().point( corners[c] );
            }
            std::sort( points.begin(), points.begin() + corners.size() );
            SplitKey key{};
            const auto& apex = solid().point( vertex );
            for( const local_index_t d : { 0, 1, 2 } )
            {
                key[d] = apex.value( d );
            }
            for( std::size_t c = 0; c < corners.size(); c++ )
            {
                for( const local_index_t d : { 0, 1, 2 } )
                {
                    key[3 * ( c + 1 ) + d] = points[c].value( d );
                }
            }
            return splits_.insert( key ).second;
        }

        absl::flat_hash_set< SplitKey > splits_;

        /// Records the join of the two edges; false when this run already
        /// tried to join edges between these very points. Like a split, a
        /// join that was refused and undone gives the same edges back under
        /// new vertex ids.
        bool is_new_join( const EdgeVertices& first, const EdgeVertices& second )
        {
            std::array< Point< 3 >, 4 > points{ solid().point( first[0] ),
                solid().point( first[1] ), solid().point( second[0] ),
                solid().point( second[1] ) };
            std::sort( points.begin(), points.end() );
            SplitKey key{};
            for( const local_index_t p : { 0, 1, 2, 3 } )
            {
                for( const local_index_t d : { 0, 1, 2 } )
                {
                    key[3 * p + d] = points[p].value( d );
                }
            }
            return joins_.insert( key ).second;
        }

        absl::flat_hash_set< SplitKey > joins_;

        using PointKey = std::array< double, 3 >;

        static PointKey point_key( const Point< 3 >& point )
        {
            return { point.value( 0 ), point.value( 1 ), point.value( 2 ) };
        }

        /// How many joins of this run stand behind the point of the vertex:
        /// 0 for a point the run did not make, else one more than the
        /// largest count of the four edge ends the join started from.
        ///
        /// A join puts a new vertex where two edges pass within 1e-6 of
        /// each other; in a cluster that point lies as near to other
        /// elements, and joining at it again makes new points for ever, the
        /// solid growing at each turn. Joins therefore stop at a depth of
        /// MAX_JOIN_DEPTH: what remains is left to the run's limits.
        index_t join_depth( index_t vertex )
        {
            const auto found = join_depths_.find(
                point_key( solid().point( vertex ) ) );
            return found == join_depths_.end() ? 0 : found->second;
        }

        index_t join_depth( absl::Span< const index_t > vertices )
        {
            index_t depth{ 0 };
            for( const auto vertex : vertices )
            {
                depth = std::max( depth, join_depth( vertex ) );
            }
            return depth;
        }

        static constexpr index_t MAX_JOIN_DEPTH{ 2 };

        absl::flat_hash_map< PointKey, index_t > join_depths_;

        /// A refused split or join put the solid back under new
        /// tetrahedron ids: no success, which would send the whole queue
        /// round again, but its tetrahedra replace the popped one in the
        /// queue.
        static Result vertex_edit_result( BackgroundSolidVertexEdit edit )
        {
            if( edit.refused )
            {
                return Result{ false, {}, std::move( edit.tetrahedra ) };
            }
            return fixed( std::move( edit.tetrahedra ) );
        }

        bool stop_on_limit() override
        {
            return false;
        }

        /// Ends the run as stuck when its retry rounds stop lessening the
        /// defects, or when the normal steps after a round move defects
        /// rather than remove them (RetryRoundProgress).
        Result process_element( const Entry& entry ) override
        {
            if( retry() && !in_retry_round_ )
            {
                progress_.begin_round( queued_elements().size() + 1 );
            }
            in_retry_round_ = retry();
            auto result = BackgroundSolidInternalDistanceOptimizer::process_element( entry );
            if( result.done && !retry() )
            {
                progress_.count_normal_step();
            }
            return result;
        }

        bool in_retry_round_{ false };
        RetryRoundProgress progress_;

    public:
        /// Bounds the normal steps before the first retry round by the
        /// number of tetrahedra the run is given (RetryRoundProgress).
        void bound_first_queue( std::size_t nb_queued )
        {
            progress_ = RetryRoundProgress{ nb_queued };
        }

    private:
        bool double_skip_limit() override
        {
            return true;
        }

        bool is_tetrahedron_valid( index_t tetrahedron ) override
        {
            const auto geometry = solid().tetrahedron( tetrahedron );
            auto& problems = candidates();
            problems.clear();
            if( is_clear_at_epsilon( geometry ) )
            {
                // The distance finders would find nothing.
                find_vertex_triple_adjacencies( solid(), tetrahedron, problems )
                    || find_edge_double_adjacencies( solid(), tetrahedron, problems );
                return problems.empty();
            }
            find_short_edges( geometry, GLOBAL_EPSILON, problems )
                || find_vertex_triple_adjacencies( solid(), tetrahedron, problems )
                || find_edge_double_adjacencies( solid(), tetrahedron, problems )
                || find_vertices_near_edges( geometry, GLOBAL_EPSILON, problems )
                || find_vertices_near_facets( geometry, GLOBAL_EPSILON, problems )
                || find_edges_near_edges( geometry, GLOBAL_EPSILON, problems );
            return problems.empty();
        }

        /// is_clear_of_distance_problems at GLOBAL_EPSILON, memoised by
        /// the coordinates, on which alone it depends: every edit queues
        /// its whole neighbourhood again, most of it unchanged, and each
        /// queued tetrahedron is tested again when popped.
        bool is_clear_at_epsilon( const Tetrahedron& geometry )
        {
            TetrahedronPointsKey key{ geometry.vertices() };
            if( clear_.contains( key ) )
            {
                return true;
            }
            if( !is_clear_of_distance_problems( geometry, GLOBAL_EPSILON ) )
            {
                return false;
            }
            clear_.insert( std::move( key ) );
            return true;
        }

        absl::flat_hash_set< TetrahedronPointsKey, TetrahedronPointsKeyHash > clear_;

        /// The number of listed tetrahedra whose volume sign is not
        /// positive.
        index_t nb_not_positive( absl::Span< const index_t > tetrahedra )
        {
            index_t count{ 0 };
            for( const auto tetrahedron : tetrahedra )
            {
                if( tetrahedron_volume_sign( solid().tetrahedron( tetrahedron ) )
                    != SIDE::positive )
                {
                    count++;
                }
            }
            return count;
        }

        /// Nothing when the collapse onto `kept` inverts a tetrahedron;
        /// otherwise whether it makes no more flat tetrahedra than it
        /// removes.
        std::optional< bool > collapse_acceptance(
            const EdgeVertices& ends, index_t kept )
        {
            const auto moved = tetrahedra_with_moved_vertices( solid(),
                polyhedra_around_edge_vertices( solid(), ends ),
                solid().point( kept ) );
            std::vector< Tetrahedron > previews;
            previews.reserve( moved.size() );
            for( const auto& preview : moved )
            {
                previews.push_back( preview.tetrahedron );
            }
            const auto nb_flat = count_flat_tetrahedra( previews );
            if( !nb_flat )
            {
                return std::nullopt;
            }
            const auto around = solid().polyhedra_around_edge( ends );
            return nb_not_positive( around ) >= nb_flat.value();
        }

        /// The collapse of the tetrahedron's edge from local vertex
        /// `removed` to local vertex `kept`, removing the first, when it is
        /// admissible and acceptable in this step.
        FixResult try_collapse(
            index_t tetrahedron, local_index_t removed, local_index_t kept )
        {
            auto& edits = edit_context();
            const auto removed_vertex =
                solid().polyhedron_vertex( { tetrahedron, removed } );
            const auto kept_vertex = solid().polyhedron_vertex( { tetrahedron, kept } );
            if( !edits.is_collapse_admissible( removed_vertex, kept_vertex ) )
            {
                return std::nullopt;
            }
            const auto accepted =
                collapse_acceptance( { removed_vertex, kept_vertex }, kept_vertex );
            if( !accepted || !( retry() || accepted.value() ) )
            {
                return std::nullopt;
            }
            const auto edge = tetrahedron_facet_edge( tetrahedron, removed, kept );
            // A collapse that glues two parts of the solid along a vertex or
            // an edge would leave it non-manifold.
            if( detail::collapse_edge_breaks_topology( solid(), edge ) )
            {
                return std::nullopt;
            }
            return fixed(
                edits.collapse_edge( edge, removed_vertex, kept_vertex ).tetrahedra );
        }

        /// Slides the tracked vertex at local vertex `removed` along the
        /// input geometry it lies on onto the tracked vertex at local
        /// vertex `kept`, merging the two, when `kept` lies on that
        /// geometry too: `kept` carries every input edge and triangle
        /// record of `removed`, and the edge between them runs along those
        /// input edges and triangles. A tracked vertex lies on what the
        /// insertion step puts in, of which it has no record yet, and so
        /// does `kept`; a crossing vertex of the step with another
        /// surface's triangle so moves along the crossing line of the two.
        /// The merged vertex stays tracked (tracked lists read vertices
        /// through the modifier's vertex map). Input vertices and border
        /// vertices stay.
        ///
        /// In a cluster of vertices a few 1e-6 apart along the crossing
        /// line of two surfaces, the retry splits join each vertex to the
        /// ring of the edge it lies on, which brings back edges that skip
        /// another vertex of the line; the same split is not made twice,
        /// and every collapse that would remove a vertex of the line is
        /// refused because the vertex is tracked or because the collapse
        /// gives back an edge that an earlier retry edit removed. Those
        /// refusals keep the run from cycling; a slide needs neither,
        /// since each one removes a vertex. It still inverts nothing, keeps
        /// the solid manifold and glues no tetrahedra without adjacency
        /// (the tests of the other collapses).
        FixResult try_slide( index_t tetrahedron, local_index_t removed, local_index_t kept )
        {
            auto& edits = edit_context();
            const auto removed_vertex =
                solid().polyhedron_vertex( { tetrahedron, removed } );
            const auto kept_vertex = solid().polyhedron_vertex( { tetrahedron, kept } );
            if( !solid().init_vertex_ids( removed_vertex ).empty()
                || solid().is_vertex_on_border( removed_vertex ) )
            {
                return std::nullopt;
            }
            const auto& removed_edges = solid().vertex_init_edge_ids( removed_vertex );
            const auto& removed_facets = solid().vertex_init_facet_ids( removed_vertex );
            if( !edits.is_vertex_tracked( removed_vertex )
                || !edits.is_vertex_tracked( kept_vertex ) )
            {
                return std::nullopt;
            }
            if( !all_macro_records_included(
                    removed_edges, solid().vertex_init_edge_ids( kept_vertex ) )
                || !all_macro_records_included(
                    removed_facets, solid().vertex_init_facet_ids( kept_vertex ) ) )
            {
                return std::nullopt;
            }
            const EdgeVertices ends{ removed_vertex, kept_vertex };
            const auto edge_id = solid().edges().edge_from_vertices( ends );
            if( !edge_id
                || !all_macro_records_included(
                    removed_edges, solid().init_edge_ids( edge_id.value() ) ) )
            {
                return std::nullopt;
            }
            std::vector< MeshPolygon > along;
            for( const auto& [facet_id, polygons] :
                solid().init_facet_ids_around_edge( ends, solid() ) )
            {
                along.insert( along.end(), polygons.begin(), polygons.end() );
            }
            if( !all_macro_records_included( removed_facets, along ) )
            {
                return std::nullopt;
            }
            if( !collapse_acceptance( ends, kept_vertex ) )
            {
                return std::nullopt;
            }
            const auto edge = tetrahedron_facet_edge( tetrahedron, removed, kept );
            if( detail::collapse_edge_breaks_topology( solid(), edge )
                || collapse_glues_without_adjacency( solid(), ends ) )
            {
                return std::nullopt;
            }
            return fixed(
                edits.collapse_edge( edge, removed_vertex, kept_vertex ).tetrahedra );
        }

        /// The first slide, in a retry step, of one of the listed local
        /// vertices onto another, in list order. The last resort of the
        /// fixes: it comes after the retry split or join, or where those
        /// were made before between the same points.
        FixResult try_slides(
            index_t tetrahedron, absl::Span< const local_index_t > vertices )
        {
            if( !retry() )
            {
                return std::nullopt;
            }
            for( const auto removed : vertices )
            {
                for( const auto kept : vertices )
                {
                    if( removed == kept )
                    {
                        continue;
                    }
                    if( auto result = try_slide( tetrahedron, removed, kept ) )
                    {
                        return result;
                    }
                }
            }
            return std::nullopt;
        }

        /// The swap of the edge from the apex, when admissible, keeping the
        /// border, inverting nothing, acceptable in this step and creating
        /// no edge that exists already.
        FixResult try_swap_edge( const PolyhedronFacetEdge& edge, index_t apex )
        {
            auto& edits = edit_context();
            if( !edits.is_swap_edge_admissible( edge, apex ) )
            {
                return std::nullopt;
            }
            const auto swap = detail::swap_edge_preview( solid(), edge, apex );
            // A swap of a border edge moves the border unless the border is
            // flat there, the same rule as is_swap_edge_valid.
            if( swap.preview.tetrahedra.empty()
                || !detail::swap_edge_keeps_border(
                    solid(), solid().polyhedron_facet_edge_vertices( edge ), swap ) )
            {
                return std::nullopt;
            }
            const auto nb_flat = count_flat_tetrahedra( swap.preview.tetrahedra );
            if( !nb_flat )
            {
                return std::nullopt;
            }
            if( !retry()
                && nb_not_positive( solid().polyhedra_around_edge( edge ) )
                       < nb_flat.value() )
            {
                return std::nullopt;
            }
            // The fan joins the apex to every ring vertex but its two
            // neighbours on the ring.
            for( std::size_t i = 2; i + 1 < swap.ring.size(); i++ )
            {
                if( !solid().polyhedra_around_edge( { apex, swap.ring[i] } ).empty() )
                {
                    return std::nullopt;
                }
            }
            // Nor may a triangle of the fan be a facet already: the fan's
            // tetrahedra on it would stand beside the existing ones without
            // adjacency (twin tetrahedra when an existing one holds an end
            // of the edge).
            for( std::size_t i = 1; i + 1 < swap.ring.size(); i++ )
            {
                if( solid().polyhedron_facet_from_vertices(
                        { apex, swap.ring[i], swap.ring[i + 1] } ) )
                {
                    return std::nullopt;
                }
            }
            return fixed( swap_edge_and_track( edge, apex ) );
        }

        FixResult try_swap_edge_any_apex( const PolyhedronFacetEdge& edge )
        {
            const auto ends = solid().polyhedron_facet_edge_vertices( edge );
            const auto ring = ordered_vertices_around_edge(
                solid(), ends, solid().polyhedra_around_edge( edge ) );
            const std::vector< index_t > apexes(
                ring.vertices.begin(), ring.vertices.end() );
            for( const auto apex : apexes )
            {
                if( auto result = try_swap_edge( edge, apex ) )
                {
                    return result;
                }
            }
            return std::nullopt;
        }

        FixResult fix_short_edge(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            auto& edits = edit_context();
            local_index_t kept = problem.edge[0];
            local_index_t removed = problem.edge[1];
            const auto kept_vertex = solid().polyhedron_vertex( { tetrahedron, kept } );
            const auto removed_vertex =
                solid().polyhedron_vertex( { tetrahedron, removed } );
            // The collapse is made whatever it costs in flat tetrahedra, as
            // long as it glues none without adjacency. The merged vertex
            // takes the point of a border end, so that the border does not
            // move inward; of two border ends, of the one that keeps every
            // border facet in its plane when only one does; else of a
            // tracked end, so that inserted geometry does not move; else of
            // the first end.
            const auto on_border = [this]( index_t vertex ) {
                return solid().is_vertex_on_border( vertex );
            };
            const auto border_kept_by = [&]( index_t removed_end, index_t kept_end ) {
                return !edits.moves_border( removed_end, kept_end );
            };
            bool keeps_other{ false };
            if( on_border( removed_vertex ) != on_border( kept_vertex ) )
            {
                keeps_other = on_border( removed_vertex );
            }
            else if( on_border( removed_vertex )
                     && border_kept_by( kept_vertex, removed_vertex )
                            != border_kept_by( removed_vertex, kept_vertex ) )
            {
                keeps_other = border_kept_by( kept_vertex, removed_vertex );
            }
            else
            {
                keeps_other = edits.is_vertex_tracked( removed_vertex )
                              && !edits.is_vertex_tracked( kept_vertex );
            }
            if( keeps_other )
            {
                std::swap( kept, removed );
            }
            const auto edge = tetrahedron_facet_edge( tetrahedron, removed, kept );
            // Flat tetrahedra are accepted here, so no volume test stands
            // between the collapse and a change of topology: a collapse that
            // would glue tetrahedra without adjacency is refused, and the
            // short edge waits for an edit around it.
            const EdgeVertices ends{ solid().polyhedron_vertex( { tetrahedron, removed } ),
                solid().polyhedron_vertex( { tetrahedron, kept } ) };
            if( collapse_glues_without_adjacency( solid(), ends ) )
            {
                return std::nullopt;
            }
            return fixed( edits.collapse_edge( edge, ends[0], ends[1] ).tetrahedra );
        }

        FixResult fix_vertex_triple_adjacency(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            return fixed( edit_context()
                              .remove_vertex_triple_adjacency(
                                  tetrahedron, problem.vertex )
                              .tetrahedra );
        }

        FixResult fix_edge_double_adjacency(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            const auto edge =
                tetrahedron_facet_edge( tetrahedron, problem.edge[0], problem.edge[1] );
            return fixed(
                edit_context().remove_edge_double_adjacency( edge ).tetrahedra );
        }

        FixResult fix_vertex_near_edge(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            const auto apex = problem.vertex;
            for( const auto end : problem.edge )
            {
                if( auto result = try_collapse( tetrahedron, apex, end ) )
                {
                    return result;
                }
                if( auto result = try_collapse( tetrahedron, end, apex ) )
                {
                    return result;
                }
            }
            const auto edge =
                tetrahedron_facet_edge( tetrahedron, problem.edge[0], problem.edge[1] );
            const auto apex_vertex = solid().polyhedron_vertex( { tetrahedron, apex } );
            if( auto result = try_swap_edge( edge, apex_vertex ) )
            {
                return result;
            }
            if( retry()
                && is_new_split( apex_vertex,
                    solid().polyhedron_facet_edge_vertices( edge ) ) )
            {
                return vertex_edit_result(
                    split_edge_at_vertex_and_track( edge, apex_vertex ) );
            }
            return try_slides( tetrahedron,
                std::array< local_index_t, 3 >{ apex, problem.edge[0], problem.edge[1] } );
        }

        FixResult fix_vertex_near_facet(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            const auto apex = problem.vertex;
            for( const auto corner : TETRAHEDRON_FACET_VERTICES[apex] )
            {
                if( auto result = try_collapse( tetrahedron, apex, corner ) )
                {
                    return result;
                }
                if( auto result = try_collapse( tetrahedron, corner, apex ) )
                {
                    return result;
                }
            }
            const PolyhedronFacet facet{ tetrahedron, apex };
            if( auto result = try_swap_facet( facet ) )
            {
                return result;
            }
            const auto apex_vertex = solid().polyhedron_vertex( { tetrahedron, apex } );
            if( retry()
                && is_new_split(
                    apex_vertex, solid().polyhedron_facet_vertices( facet ) ) )
            {
                return vertex_edit_result(
                    split_facet_at_vertex_and_track( facet, apex_vertex ) );
            }
            return try_slides( tetrahedron, std::array< local_index_t, 4 >{ 0, 1, 2, 3 } );
        }

        /// The 2-3 flip of the facet, when admissible, inverting nothing,
        /// acceptable in this step and creating an edge that does not exist
        /// yet.
        FixResult try_swap_facet( const PolyhedronFacet& facet )
        {
            if( !edit_context().is_swap_facet_admissible( facet ) )
            {
                return std::nullopt;
            }
            const auto preview = tetrahedra_after_swap_facet( solid(), facet );
            const auto nb_flat = count_flat_tetrahedra( preview.tetrahedra );
            if( !nb_flat )
            {
                return std::nullopt;
            }
            const auto neighbour = solid().polyhedron_adjacent_facet( facet ).value();
            const std::array< index_t, 2 > pair{ facet.polyhedron_id,
                neighbour.polyhedron_id };
            if( !retry() && nb_not_positive( pair ) < nb_flat.value() )
            {
                return std::nullopt;
            }
            const auto apex = solid().polyhedron_vertex(
                { facet.polyhedron_id, facet.facet_id } );
            const auto opposite = solid().polyhedron_vertex(
                { neighbour.polyhedron_id, neighbour.facet_id } );
            if( !solid().polyhedra_around_edge( { apex, opposite } ).empty() )
            {
                return std::nullopt;
            }
            return fixed( swap_facet_and_track( facet ) );
        }

        FixResult fix_edge_near_edge(
            index_t tetrahedron, const InternalDistanceProblem& problem ) override
        {
            for( const local_index_t f : { 0, 1, 2, 3 } )
            {
                const auto& facet = TETRAHEDRON_FACET_VERTICES[f];
                for( const local_index_t k : { 0, 1, 2 } )
                {
                    const auto u = facet[k];
                    const auto v = facet[( k + 1 ) % 3];
                    if( v < u )
                    {
                        continue;
                    }
                    if( auto result = try_collapse( tetrahedron, u, v ) )
                    {
                        return result;
                    }
                    if( auto result = try_collapse( tetrahedron, v, u ) )
                    {
                        return result;
                    }
                }
            }
            const auto first = problem.edge;
            std::array< local_index_t, 2 > second{ NO_LID, NO_LID };
            local_index_t nb_second{ 0 };
            for( const local_index_t vertex : { 0, 1, 2, 3 } )
            {
                if( vertex != first[0] && vertex != first[1] )
                {
                    second[nb_second++] = vertex;
                }
            }
            auto& edits = edit_context();
            for( const auto& local : { first, second } )
            {
                const auto edge =
                    tetrahedron_facet_edge( tetrahedron, local[0], local[1] );
                if( !edits.is_edge_free( edge ) )
                {
                    continue;
                }
                const auto ends = solid().polyhedron_facet_edge_vertices( edge );
                if( auto result = try_swap_edge_any_apex( edge ) )
                {
                    detail::add_unique_edge( edits.tracked.edges, ends );
                    return result;
                }
            }
            if( retry() )
            {
                const EdgeVertices first_ends{
                    solid().polyhedron_vertex( { tetrahedron, first[0] } ),
                    solid().polyhedron_vertex( { tetrahedron, first[1] } )
                };
                const EdgeVertices second_ends{
                    solid().polyhedron_vertex( { tetrahedron, second[0] } ),
                    solid().polyhedron_vertex( { tetrahedron, second[1] } )
                };
                const auto depth = join_depth(
                    { first_ends[0], first_ends[1], second_ends[0], second_ends[1] } );
                if( depth >= MAX_JOIN_DEPTH || !is_new_join( first_ends, second_ends ) )
                {
                    return try_slides(
                        tetrahedron, std::array< local_index_t, 4 >{ 0, 1, 2, 3 } );
                }
                auto joined = edits.join_edges( first_ends, second_ends, problem.point );
                if( !joined.refused )
                {
                    join_depths_[point_key( solid().point( joined.vertex ) )] = depth + 1;
                }
                return vertex_edit_result( std::move( joined ) );
            }
            return std::nullopt;
        }
    };
} // namespace

namespace orvane
{
    namespace internal
    {
        std::vector< index_t > optimize_epsilon(
            std::unique_ptr< BackgroundSolidEditContext >& context,
            absl::Span< const index_t > tetrahedra )
        {
            const auto nb_before = context->solid.nb_polyhedra();
            {
                BackgroundSolidEpsilonOptimizer optimizer{ context };
                for( const auto tetrahedron : tetrahedra )
                {
                    optimizer.add_element( tetrahedron );
                }
                optimizer.set_default_max_steps();
                optimizer.bound_first_queue( tetrahedra.size() );
                optimizer.process_queue();
            }
            std::vector< index_t > created(
                context->solid.nb_polyhedra() - nb_before );
            std::iota( created.begin(), created.end(), nb_before );
            return created;
        }

        std::vector< index_t > optimize_epsilon_from(
            std::unique_ptr< BackgroundSolidEditContext >& context,
            index_t first_tetrahedron )
        {
            std::vector< index_t > tetrahedra;
            const auto nb_tetrahedra = context->solid.nb_polyhedra();
            for( auto tetrahedron = first_tetrahedron; tetrahedron < nb_tetrahedra;
                 tetrahedron++ )
            {
                tetrahedra.push_back( tetrahedron );
            }
            return optimize_epsilon( context, tetrahedra );
        }
    } // namespace internal
} // namespace orvane
