/*
 * Runs the stamped first-in first-out queue that Orchestrator declares. Records sit in pages that
 * are allocated only when needed. They are created only through record_slot, which add_element
 * calls, and found through record, which throws for an element never added. process_queue pops one
 * entry at a time and drops it, processes it or puts it back. It shares skips_, steps_, retry_ and
 * skip_limit_ with count_skip: a success clears skips_, each failure or put-back raises it, and
 * once skips_ reaches the queue size the following steps become retry steps.
 */
#include <background/orchestrator.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <absl/container/flat_hash_set.h>

#include <openorvane/basic/exception.hpp>

namespace
{
    /// Try states of an (element, stamp) pair.
    constexpr std::uint32_t UNTRIED = 0;
    // A failure in a normal step moves an entry to FAILED_ONCE and one in a retry step to
    // FAILED_TWICE, after which process_queue never processes that stamp again.
    constexpr std::uint32_t FAILED_ONCE = 1;
    constexpr std::uint32_t FAILED_TWICE = 2;

    constexpr const char* TOO_MANY_STEPS =
        "[Orchestrator::process_queue] Too many steps while orchestrating "
        "elements";
} // namespace

namespace orvane
{
    namespace internal
    {
        template < typename Element >
        Orchestrator< Element >::~Orchestrator() = default;

        template < typename Element >
        auto Orchestrator< Element >::record( Element element ) const
            -> const Record&
        {
            // With PAGE_BITS 9 a page holds 512 records: element 1000 lives in page 1 at slot 1000
            // & 511 = 488.
            const auto page = std::size_t{ element } >> PAGE_BITS;
            if( page >= pages_.size() || !pages_[page]
                || !pages_[page][element & ( PAGE_SIZE - 1 )].added )
            {
                throw std::out_of_range{
                    "[Orchestrator] Element never added to the queue"
                };
            }
            return pages_[page][element & ( PAGE_SIZE - 1 )];
        }

        template < typename Element >
        auto Orchestrator< Element >::record_slot( Element element ) -> Record&
        {
            const auto page = std::size_t{ element } >> PAGE_BITS;
            if( page >= pages_.size() )
            {
                // Growing to at least twice the size spreads the cost of repeated growth, and page
                // + 1 covers an id far beyond that; new pages stay null until used.
                pages_.resize( std::max( page + 1, 2 * pages_.size() ) );
            }
            auto& records = pages_[page];
            if( !records )
            {
                // Records start with stamp 0, state UNTRIED and added false, so record still
                // rejects an element of a fresh page until add_element marks it.
                records = std::make_unique< Record[] >( PAGE_SIZE );
            }
            return records[element & ( PAGE_SIZE - 1 )];
        }

        template < typename Element >
        void Orchestrator< Element >::add_element( Element element )
        {
            auto& found = record_slot( element );
            // Re-adding bumps the stamp, so every older entry of the element fails is_current and
            // is dropped when popped; a first add keeps stamp 0.
            if( found.added )
            {
                found.stamp++;
            }
            found.added = true;
            found.state = UNTRIED;
            queue_.emplace_back( element, found.stamp );
        }

        template < typename Element >
        void Orchestrator< Element >::set_default_max_steps()
        {
            const auto nb_entries = static_cast< std::uint32_t >( queue_.size() );
            // For example, 5 queued entries give 1000 steps and 50 give 5000.
            max_steps_ = std::max< std::uint32_t >( 1000, 100 * nb_entries );
        }

        template < typename Element >
        bool Orchestrator< Element >::count_skip( const Entry& entry )
        {
            skips_++;
            // With skip_limit_ equal to n, the first n consecutive failures and put-backs pass and
            // the (n + 1)th reaches the limit.
            if( skips_ <= skip_limit_ )
            {
                return false;
            }
            // The entry was not processed successfully: keep it queued, so
            // that the caller sees every element left over.
            queue_.emplace_back( entry.first, record( entry.first ).stamp );
            if( stop_on_limit() )
            {
                return true;
            }
            throw OpenOrvaneException{ internal::ORCHESTRATOR_TOO_MANY_SKIPS };
        }

        template < typename Element >
        bool Orchestrator< Element >::has_current_entry() const
        {
            return std::any_of( queue_.begin(), queue_.end(),
                [this]( const Entry& entry ) { return is_current( entry ); } );
        }

        template < typename Element >
        void Orchestrator< Element >::process_queue()
        {
            while( !queue_.empty() )
            {
                if( steps_ >= max_steps_ )
                {
                    break;
                }
                const auto nb_entries =
                    static_cast< std::uint32_t >( queue_.size() );
                // skips_ counts failures and put-backs since the last success, so reaching the
                // current queue size means every entry had a turn without success. The limit is
                // recomputed as well, because the queue size changes with each step.
                retry_ = skips_ >= nb_entries;
                skip_limit_ = double_skip_limit() ? 2 * nb_entries : nb_entries;
                const auto entry = queue_.front();
                queue_.pop_front();
                // An entry whose element was re-added after it was queued is obsolete and costs no
                // skip.
                if( !is_current( entry ) )
                {
                    continue;
                }
                const auto state = record( entry.first ).state;
                // A normal step processes only untried entries and a retry step only once-failed
                // ones; any other current entry is only tested for dropping.
                const auto processed = retry_ ? state == FAILED_ONCE
                                              : state == UNTRIED;
                // An untried entry waiting in a retry step has never been
                // tested under its stamp: skip_element decides for it.
                const auto skipped = processed || state == UNTRIED
                                         ? skip_element( entry )
                                         : skip_failed_element( entry );
                if( skipped )
                {
                    continue;
                }
                if( !processed )
                {
                    if( count_skip( entry ) )
                    {
                        break;
                    }
                    // The entry goes back with the stamp it already has, keeping its try state; at
                    // the limit, count_skip has already put it back.
                    queue_.emplace_back( entry.first, record( entry.first ).stamp );
                    continue;
                }
                const auto result = process_element( entry );
                if( result.done )
                {
                    // Clearing skips_ makes the following steps normal again.
                    skips_ = 0;
                    steps_++;
                }
                else
                {
                    // process_element may have grown the records: find the
                    // state again. An element it queued anew keeps its fresh
                    // state.
                    if( is_current( entry ) )
                    {
                        record( entry.first ).state =
                            retry_ ? FAILED_TWICE : FAILED_ONCE;
                    }
                    // A failed entry is not put back here: it returns only through result.touched
                    // or result.created, or through count_skip at the limit, whose break leaves
                    // the result's lists unqueued.
                    if( count_skip( entry ) )
                    {
                        break;
                    }
                }
                for( const auto touched : result.touched )
                {
                    // A touched element keeps its stamp and therefore its try state, so a
                    // once-failed one is again only tested and put back in normal steps.
                    queue_.emplace_back( touched, record( touched ).stamp );
                }
                for( const auto created : result.created )
                {
                    // A created element gets a new stamp and starts untried, which makes its older
                    // entries obsolete.
                    add_element( created );
                }
            }
            // A run that ended with its work done is not reported, even when
            // its last success reached the limit.
            if( steps_ >= max_steps_ && has_current_entry() )
            {
                if( stop_on_limit() )
                {
                    return;
                }
                throw OpenOrvaneException{ TOO_MANY_STEPS };
            }
        }

        template < typename Element >
        std::vector< Element > Orchestrator< Element >::queued_elements() const
        {
            std::vector< Element > elements;
            absl::flat_hash_set< Element > listed;
            for( const auto& [element, stamp] : queue_ )
            {
                // Through touched, the same current entry can be queued several times, so the set
                // keeps only its first occurrence.
                if( is_current( { element, stamp } )
                    && listed.insert( element ).second )
                {
                    elements.push_back( element );
                }
            }
            return elements;
        }

        template class Orchestrator< unsigned int >;
    } // namespace internal
} // namespace orvane
