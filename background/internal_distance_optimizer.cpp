/*
 * Implements an orchestrator that swaps and splits edges and facets of a background solid through
 * a shared edit context. When retry() is set, it records the edges and facets it touched. An
 * optimizer built on it repairs internal-distance problems one tetrahedron at a time.
 * process_element copies the candidate problems and tries those of the leading kind in order
 * through fix, which dispatches on the problem kind. A finished edit requeues every tetrahedron
 * around the vertices of its live new tetrahedra, an undone edit returns its own Result, and no
 * answer yields an unfixed Result.
 */
#include <background/internal_distance_optimizer.hpp>

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include <background/background_solid.hpp>
#include <background/background_solid_modifier.hpp>

namespace orvane
{
    namespace internal
    {
        // Impl holds a reference to the caller's unique_ptr rather than the context itself, so
        // edit_context follows whatever object that pointer owns at call time.
        class BackgroundSolidOrchestrator::Impl
        {
        public:
            explicit Impl( std::unique_ptr< BackgroundSolidEditContext >& handle_in )
                : handle( handle_in )
            {
            }

            std::unique_ptr< BackgroundSolidEditContext >& handle;
        };

        // The base is bound to the object owned at construction, whereas edit_context rereads the
        // caller's pointer on every call.
        BackgroundSolidOrchestrator::BackgroundSolidOrchestrator(
            std::unique_ptr< BackgroundSolidEditContext >& context )
            : BackgroundOrchestrator( *context ),
              impl_( std::make_unique< Impl >( context ) )
        {
        }

        BackgroundSolidOrchestrator::~BackgroundSolidOrchestrator() = default;

        BackgroundSolidEditContext& BackgroundSolidOrchestrator::edit_context()
        {
            return *impl_->handle;
        }

        // An element is skipped when its polyhedron is no longer active or when its tetrahedron
        // already passes is_tetrahedron_valid.
        bool BackgroundSolidOrchestrator::skip_element( const Entry& entry )
        {
            return !context().modifier.is_polyhedron_active( entry.first )
                   || is_tetrahedron_valid( entry.first );
        }

        std::vector< index_t > BackgroundSolidOrchestrator::swap_edge_and_track(
            const PolyhedronFacetEdge& edge, index_t apex )
        {
            auto& edits = edit_context();
            // The edge's vertices are read before the swap changes the solid around that edge.
            const auto vertices =
                edits.solid.polyhedron_facet_edge_vertices( edge );
            auto result = edits.swap_edge( edge, apex );
            // The old edge is recorded in tracked.edges only when retry() is set.
            if( retry() )
            {
                detail::add_unique_edge( edits.tracked.edges, vertices );
            }
            return result;
        }

        std::vector< index_t > BackgroundSolidOrchestrator::swap_facet_and_track(
            const PolyhedronFacet& facet )
        {
            auto& edits = edit_context();
            const auto vertices = edits.solid.polyhedron_facet_vertices( facet );
            auto result = edits.swap_facet( facet );
            // The facet is recorded as a cycle of its first three vertices, read before the swap.
            if( retry() )
            {
                detail::add_unique_cycle( edits.tracked.facets,
                    VertexCycle{ vertices[0], vertices[1], vertices[2] } );
            }
            return result;
        }

        BackgroundSolidVertexEdit
            BackgroundSolidOrchestrator::split_edge_at_vertex_and_track(
                const PolyhedronFacetEdge& edge, index_t vertex )
        {
            auto& edits = edit_context();
            const auto vertices =
                edits.solid.polyhedron_facet_edge_vertices( edge );
            auto result = edits.split_edge_at_vertex( edge, vertex );
            // A refused split is never recorded, even when retry() is set.
            if( retry() && !result.refused )
            {
                detail::add_unique_edge( edits.tracked.edges, vertices );
            }
            return result;
        }

        BackgroundSolidVertexEdit
            BackgroundSolidOrchestrator::split_facet_at_vertex_and_track(
                const PolyhedronFacet& facet, index_t vertex )
        {
            auto& edits = edit_context();
            const auto vertices = edits.solid.polyhedron_facet_vertices( facet );
            auto result = edits.split_facet_at_vertex( facet, vertex );
            if( retry() && !result.refused )
            {
                detail::add_unique_cycle( edits.tracked.facets,
                    VertexCycle{ vertices[0], vertices[1], vertices[2] } );
            }
            return result;
        }

        BackgroundSolidInternalDistanceOptimizer::
            BackgroundSolidInternalDistanceOptimizer(
                std::unique_ptr< BackgroundSolidEditContext >& context )
            : BackgroundSolidOrchestrator( context )
        {
        }

        BackgroundSolidInternalDistanceOptimizer::
            ~BackgroundSolidInternalDistanceOptimizer() = default;

        auto BackgroundSolidInternalDistanceOptimizer::fixed(
            std::vector< index_t > tetrahedra ) -> Result
        {
            // A done Result that carries the given tetrahedra as its created list.
            return Result{ true, {}, std::move( tetrahedra ) };
        }

        auto BackgroundSolidInternalDistanceOptimizer::unfixed_result(
            index_t tetrahedron ) -> Result
        {
            // A Result that is not done, holds the tetrahedron in its second field and has nothing
            // created.
            return Result{ false, { tetrahedron }, {} };
        }

        auto BackgroundSolidInternalDistanceOptimizer::fix(
            index_t tetrahedron, const InternalDistanceProblem& problem )
            -> FixResult
        {
            // Each kind goes to its own fixer. An unknown kind yields an empty FixResult, which
            // process_element reports as unfixed.
            switch( problem.kind )
            {
            case InternalDistanceProblem::SHORT_EDGE:
                return fix_short_edge( tetrahedron, problem );
            case InternalDistanceProblem::VERTEX_TRIPLE_ADJACENCY:
                return fix_vertex_triple_adjacency( tetrahedron, problem );
            case InternalDistanceProblem::EDGE_DOUBLE_ADJACENCY:
                return fix_edge_double_adjacency( tetrahedron, problem );
            case InternalDistanceProblem::VERTEX_NEAR_EDGE:
                return fix_vertex_near_edge( tetrahedron, problem );
            case InternalDistanceProblem::VERTEX_NEAR_FACET:
                return fix_vertex_near_facet( tetrahedron, problem );
            case InternalDistanceProblem::EDGE_NEAR_EDGE:
                return fix_edge_near_edge( tetrahedron, problem );
            default:
                return std::nullopt;
            }
        }

        auto BackgroundSolidInternalDistanceOptimizer::process_element(
            const Entry& entry ) -> Result
        {
            const auto tetrahedron = entry.first;
            // The list is copied: a fix's edit may run another test.
            const auto problems = candidates_;
            FixResult result;
            if( !problems.empty() )
            {
                // Only problems sharing the first problem's kind are tried, and the loop stops at
                // the first other kind or the first non-empty FixResult. For example, with
                // candidates SHORT_EDGE, SHORT_EDGE, EDGE_NEAR_EDGE where both short-edge fixes
                // return empty, EDGE_NEAR_EDGE is never tried and the tetrahedron is reported
                // unfixed.
                const auto kind = problems.front().kind;
                for( const auto& problem : problems )
                {
                    if( problem.kind != kind )
                    {
                        break;
                    }
                    result = fix( tetrahedron, problem );
                    if( result )
                    {
                        break;
                    }
                }
            }
            // This covers both an empty candidate list and no fixer giving an answer.
            if( !result )
            {
                return unfixed_result( tetrahedron );
            }
            if( !result->done )
            {
                // An edit undone: the tetrahedra it left are queued, not
                // their neighbourhood.
                return std::move( result.value() );
            }
            // Queue the whole neighbourhood of the edit again: every
            // tetrahedron around a vertex of a live tetrahedron it made.
            const auto& edits = edit_context();
            std::vector< index_t > vertices;
            absl::flat_hash_set< index_t > seen;
            for( const auto created : result->created )
            {
                // Created tetrahedra that are no longer active contribute no vertices.
                if( !edits.modifier.is_polyhedron_active( created ) )
                {
                    continue;
                }
                for( const auto vertex :
                    edits.solid.polyhedron_vertices( created ) )
                {
                    // seen ensures each vertex's neighbourhood is gathered only once.
                    if( seen.insert( vertex ).second )
                    {
                        vertices.push_back( vertex );
                    }
                }
            }
            // The created tetrahedra lead the list, followed by every polyhedron around each
            // collected vertex. A tetrahedron around several of those vertices is appended once
            // per vertex, and created ones appear again. For example, one live created tetrahedron
            // whose 4 vertices each lie in 5 polyhedra yields 1 + 20 entries.
            auto created = std::move( result->created );
            for( const auto vertex : vertices )
            {
                for( const auto& around :
                    edits.solid.polyhedra_around_vertex( vertex ) )
                {
                    created.push_back( around.polyhedron_id );
                }
            }
            return Result{ true, {}, std::move( created ) };
        }
    } // namespace internal
} // namespace orvane
