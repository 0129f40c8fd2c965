/*
 * Implements the two stuck tests of RetryRoundProgress. begin_round tracks the fewest defective
 * tetrahedra any round began with. count_normal_step bounds the successful normal steps after a
 * round by that round's defects plus MAX_EXTRA_NORMAL_STEPS.
 */
#include <background/retry_round_progress.hpp>

#include <openorvane/basic/exception.hpp>

#include <background/orchestrator.hpp>

namespace
{
    [[noreturn]] void throw_stuck()
    {
        throw orvane::OpenOrvaneException{ orvane::internal::ORCHESTRATOR_TOO_MANY_SKIPS };
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        void RetryRoundProgress::begin_round( std::size_t nb_defective )
        {
            round_defective_ = nb_defective;
            normal_steps_since_round_ = 0;
            // fewest_defective_ starts at the size_t maximum, so the first round always counts as
            // progress; the 32nd round in a row without a new fewest throws.
            if( nb_defective < fewest_defective_ )
            {
                fewest_defective_ = nb_defective;
                rounds_without_progress_ = 0;
            }
            else if( ++rounds_without_progress_ >= MAX_ROUNDS_WITHOUT_PROGRESS )
            {
                throw_stuck();
            }
        }

        void RetryRoundProgress::count_normal_step()
        {
            if( round_defective_ == 0 )
            {
                if( first_queue_
                    && ++normal_steps_since_round_ > *first_queue_ + MAX_EXTRA_NORMAL_STEPS )
                {
                    throw_stuck();
                }
                return;
            }
            // A round that begins with 3 defects throws on the 68th normal step after it, because
            // 68 > 3 + 64.
            if( ++normal_steps_since_round_ > round_defective_ + MAX_EXTRA_NORMAL_STEPS )
            {
                throw_stuck();
            }
        }
    } // namespace internal
} // namespace orvane
