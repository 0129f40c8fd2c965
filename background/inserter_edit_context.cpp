/*
 * Holds, for one insertion step, a BackgroundSolidEditContext made by make_edit_context along with
 * the elements to keep and an optional quality memo. Callers add tracked vertices, edges and
 * facets, or a whole pending-cuts replay. The epsilon and quality repair passes then run on the
 * same context handle and so see what is tracked.
 */
#include <background/background_solid_inserter_impl.hpp>

#include <background/background_solid_edit_context.hpp>
#include <background/background_solid_optimization.hpp>

namespace orvane
{
    namespace internal
    {
        // The edit context of the repair passes, with the tracked elements
        // of one insertion step.
        class InsertionEditContext::Impl
        {
        public:
            // Only vertices are tracked at construction; edges and facets start empty and are
            // added through track_edge, track_facet or track.
            Impl( BackgroundSolid& solid,
                BackgroundSolidModifier& modifier,
                BackgroundSolidBuilder& builder,
                std::vector< index_t > tracked_vertices,
                QualityPassMemo* quality_memo )
                : quality_memo_( quality_memo )
            {
                BackgroundSolidTrackedElements tracked;
                tracked.vertices = std::move( tracked_vertices );
                context_ = make_edit_context(
                    solid, modifier, builder, std::move( tracked ) );
            }

            BackgroundSolidTrackedElements& tracked()
            {
                return context_->tracked;
            }

            // The handle is passed by reference to the optimize passes.
            std::unique_ptr< BackgroundSolidEditContext >& handle()
            {
                return context_;
            }

            QualityPassMemo* quality_memo()
            {
                return quality_memo_;
            }

        private:
            std::unique_ptr< BackgroundSolidEditContext > context_;
            // Not owned; when it is null, the quality repair runs without a memo.
            QualityPassMemo* quality_memo_;
        };

        InsertionEditContext::InsertionEditContext( BackgroundSolid& solid,
            BackgroundSolidModifier& modifier,
            BackgroundSolidBuilder& builder,
            std::vector< index_t > tracked_vertices,
            QualityPassMemo* quality_memo )
            : impl_( std::make_unique< Impl >( solid, modifier, builder,
                std::move( tracked_vertices ), quality_memo ) )
        {
        }

        InsertionEditContext::~InsertionEditContext() = default;

        std::vector< index_t >& InsertionEditContext::tracked_vertices()
        {
            // The caller may change the list in any way.
            impl_->handle()->tracked_vertices_changed();
            return impl_->tracked().vertices;
        }

        void InsertionEditContext::track_edge( std::array< index_t, 2 > edge )
        {
            // An edge already tracked is not added again.
            detail::add_unique_edge( impl_->tracked().edges, edge );
        }

        void InsertionEditContext::track_facet( VertexCycle cycle )
        {
            detail::add_unique_cycle( impl_->tracked().facets, std::move( cycle ) );
        }

        void InsertionEditContext::track( const PendingCutsReplay& replay )
        {
            BackgroundSolidTrackedElements other;
            // NO_ID slots, left for cuts that were skipped, are dropped before the merge.
            for( const auto vertex : replay.vertices )
            {
                if( vertex != NO_ID )
                {
                    other.vertices.push_back( vertex );
                }
            }
            other.edges = replay.edges;
            other.facets = replay.facets;
            // The replay's elements are merged into the elements already tracked.
            impl_->tracked().merge( other );
        }

        std::vector< index_t > InsertionEditContext::repair_epsilon(
            absl::Span< const index_t > tetrahedra )
        {
            // Returns whatever optimize_epsilon returns for these tetrahedra.
            return optimize_epsilon( impl_->handle(), tetrahedra );
        }

        std::vector< index_t > InsertionEditContext::repair_epsilon_from(
            index_t first )
        {
            return optimize_epsilon_from( impl_->handle(), first );
        }

        void InsertionEditContext::repair_quality( index_t first )
        {
            // The memo is used whenever one was given.
            if( auto* memo = impl_->quality_memo() )
            {
                optimize_quality( impl_->handle(), first, *memo );
                return;
            }
            optimize_quality( impl_->handle(), first );
        }
    } // namespace internal
} // namespace orvane
