#pragma once

#include <cstddef>
#include <limits>
#include <optional>

#include <openorvane/basic/types.hpp>

namespace orvane
{
    namespace internal
    {
        /// Tells when a run of the epsilon pass is stuck, from the number
        /// of defective tetrahedra each of its retry rounds begins with and
        /// from the successful normal steps that follow a round.
        ///
        /// A retry round begins when every queued tetrahedron has failed
        /// since the last success, so the queue then holds the defective
        /// tetrahedra of the run. One success of the round (a split, a swap
        /// that adds flat tetrahedra) sends the queue round again in normal
        /// steps, until every tetrahedron has failed again and the next
        /// round begins.
        ///
        /// Both tests throw OpenOrvaneException "[Orchestrator::
        /// process_queue] Too many skipped elements", the error of a run
        /// whose defects survive their retry step.
        class RetryRoundProgress
        {
        public:
            /// No bound on the normal steps before the first round.
            RetryRoundProgress() = default;

            /// Also bounds the normal steps before the first round: the run
            /// begins with `nb_queued` tetrahedra, and its successful normal
            /// steps may outnumber them by MAX_EXTRA_NORMAL_STEPS at most
            /// before a retry round begins.
            explicit RetryRoundProgress( std::size_t nb_queued )
                : first_queue_( nb_queued )
            {
            }

            /// Retry rounds in a row that may begin with no fewer defective
            /// tetrahedra than the fewest an earlier round began with. Runs
            /// that end repaired reach a new fewest count within a few
            /// rounds; runs stuck in a cluster go for hundreds of rounds
            /// without one.
            static constexpr index_t MAX_ROUNDS_WITHOUT_PROGRESS{ 32 };

            /// Successful normal steps after a retry round, beyond one per
            /// defective tetrahedron the round began with. Runs that end
            /// repaired need some tens of normal steps after a round; one
            /// that walks flat tetrahedra across a sheet makes thousands.
            static constexpr std::size_t MAX_EXTRA_NORMAL_STEPS{ 64 };

            /// A retry round begins with `nb_defective` defective
            /// tetrahedra; throws when MAX_ROUNDS_WITHOUT_PROGRESS rounds in
            /// a row have begun without fewer than the fewest an earlier
            /// round began with.
            ///
            /// In a cluster of vertices a few 1e-6 apart that no collapse
            /// may remove, the retry edits only relink the same points: the
            /// defects move from tetrahedron to tetrahedron, their number
            /// wanders without falling, and every such success starts
            /// another round, so that the skip limit, which counts failures
            /// since the last success, is reached only after thousands of
            /// fruitless attempts.
            void begin_round( std::size_t nb_defective );

            /// A normal step succeeded; throws when, after a retry round,
            /// the normal steps since it began outnumber its defective
            /// tetrahedra by more than MAX_EXTRA_NORMAL_STEPS, and, before
            /// the first round of a run built with its queue size, when the
            /// normal steps outnumber the tetrahedra first queued by as
            /// much.
            ///
            /// A retry edit may leave flat tetrahedra among the points of
            /// an inserted surface, which lie in one plane; there a swap
            /// that trades one flat tetrahedron for another, which a normal
            /// step accepts, only moves it to the next facet of the plane
            /// and queues the neighbourhood again. One flat tetrahedron so
            /// walks across the whole sheet: thousands of normal steps that
            /// multiply the defects instead of removing them, after which
            /// every round goes over the grown defects until the round rule
            /// ends the run. A normal step removes at least one defect or
            /// moves one: steps that outnumber the defects are moving them.
            /// Before the first round the tetrahedra the run was given
            /// stand for the defects: runs that end repaired make at most a
            /// few tens of normal steps more than that, while a run that
            /// walks makes thousands before its first round.
            void count_normal_step();

        private:
            std::size_t fewest_defective_{ std::numeric_limits< std::size_t >::max() };
            index_t rounds_without_progress_{ 0 };
            /// The defective tetrahedra the last round began with; 0 before
            /// the first round.
            std::size_t round_defective_{ 0 };
            std::size_t normal_steps_since_round_{ 0 };
            /// The tetrahedra queued when the run began, when the normal
            /// steps before the first round are bounded by them.
            std::optional< std::size_t > first_queue_;
        };
    } // namespace internal
} // namespace orvane
