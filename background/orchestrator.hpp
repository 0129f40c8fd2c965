#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>


namespace orvane
{
    namespace internal
    {
        /// The error of a queue that stops as stuck: its skip limit, or a
        /// subclass's own test that its run makes no progress.
        inline constexpr const char* ORCHESTRATOR_TOO_MANY_SKIPS =
            "[Orchestrator::process_queue] Too many skipped elements";

        /// What one processing step reports.
        template < typename Element >
        struct OrchestratorResult
        {
            /// The element was processed successfully.
            bool done{ false };
            /// Elements to queue again with their current stamp.
            std::vector< Element > touched;
            /// Elements to stamp anew and queue again.
            std::vector< Element > created;
        };

        /// A bounded first-in first-out work queue of element ids, handed one
        /// at a time to a subclass.
        ///
        /// Every queued element carries a stamp; queuing an element again
        /// (`add_element`) gives it a new stamp, so that its earlier entries
        /// become obsolete and are dropped when popped, without searching the
        /// queue. Each (element, stamp) pair has a try state: untried, failed
        /// once in a normal step, failed again in a retry step. A retry step
        /// starts when every queued entry has failed or been put back since
        /// the last success; in it only the entries that failed once are
        /// processed again.
        ///
        /// Two limits end a run: the number of successful steps
        /// (`max_steps`), and the number of consecutive failures and
        /// put-backs, which may not exceed the queue size (twice the queue
        /// size when `double_skip_limit` says so). A subclass chooses with
        /// `stop_on_limit` whether a reached limit ends the run quietly or
        /// throws OpenOrvaneException "[Orchestrator::process_queue] Too many
        /// skipped elements" or "[Orchestrator::process_queue] Too many steps
        /// while orchestrating elements". However the run ends, every element
        /// that was not processed keeps a current entry in the queue, where
        /// `queued_elements` reads it.
        ///
        /// Use: construct, `add_element` the initial elements, set the step
        /// limit, run `process_queue` once. An orchestrator is used by one
        /// thread. Elements are dense indices (ids of mesh elements or of
        /// input elements): their stamps and try states are kept in pages
        /// of an array indexed by element, a page being allocated when an
        /// element of it is first added, so that a short queue of elements
        /// with large ids (a few tetrahedra of a big solid) costs no more
        /// than a few pages.
        template < typename Element >
        class Orchestrator
        {
        public:
            using Stamp = std::uint32_t;
            using Entry = std::pair< Element, Stamp >;
            using Result = OrchestratorResult< Element >;

            Orchestrator() = default;
            Orchestrator( const Orchestrator& ) = delete;
            Orchestrator& operator=( const Orchestrator& ) = delete;
            virtual ~Orchestrator();

            /// Queues the element at the back with a new stamp: 0 the first
            /// time, the previous stamp plus one afterwards.
            void add_element( Element element );

            void set_max_steps( std::uint32_t max_steps )
            {
                max_steps_ = max_steps;
            }

            /// Sets the step limit every driver uses: max(1000, 100 x the
            /// number of queued entries), in unsigned 32-bit arithmetic.
            void set_default_max_steps();

            [[nodiscard]] std::uint32_t max_steps() const
            {
                return max_steps_;
            }

            /// Runs the queue until it is empty or a limit is reached.
            void process_queue();

            /// The elements that still have a current entry in the queue, in
            /// queue order, each once.
            [[nodiscard]] std::vector< Element > queued_elements() const;

            /// Successful steps so far.
            [[nodiscard]] std::uint32_t nb_steps() const
            {
                return steps_;
            }

        protected:
            /// True while the current step is a retry step.
            [[nodiscard]] bool retry() const
            {
                return retry_;
            }

            [[nodiscard]] const std::deque< Entry >& queue() const
            {
                return queue_;
            }

            /// The current stamp of an element ever added; throws
            /// std::out_of_range for another.
            [[nodiscard]] Stamp stamp( Element element ) const
            {
                return record( element ).stamp;
            }

            /// skip_element for an entry that already failed under its
            /// current stamp and is not processed in this step, so that only
            /// its drop or its put-back is decided. A subclass whose
            /// skip_element answer for such an entry is known without
            /// repeating a costly test may answer here; by default
            /// skip_element decides.
            virtual bool skip_failed_element( const Entry& entry )
            {
                return skip_element( entry );
            }

        private:
            /// True when the popped entry is to be dropped unprocessed.
            virtual bool skip_element( const Entry& entry ) = 0;

            virtual Result process_element( const Entry& entry ) = 0;

            /// True when a reached limit ends the run quietly, false when it
            /// throws.
            virtual bool stop_on_limit() = 0;

            /// True when the skip limit is twice the queue size, false when
            /// it is the queue size.
            virtual bool double_skip_limit() = 0;

            /// Counts one failure or put-back of the entry; at the skip limit
            /// puts the entry back at the end of the queue and returns true
            /// (or throws, see stop_on_limit).
            bool count_skip( const Entry& entry );

            /// True when the queue still holds a current entry.
            [[nodiscard]] bool has_current_entry() const;

            /// The stamp and the try state of the current entry of an
            /// element.
            struct Record
            {
                Stamp stamp{ 0 };
                std::uint32_t state{ 0 };
                bool added{ false };
            };

            /// The record of an element ever added; throws std::out_of_range
            /// for another.
            [[nodiscard]] const Record& record( Element element ) const;

            [[nodiscard]] Record& record( Element element )
            {
                return const_cast< Record& >(
                    std::as_const( *this ).record( element ) );
            }

            /// The record of an element, its page allocated if missing.
            [[nodiscard]] Record& record_slot( Element element );

            static constexpr std::size_t PAGE_BITS = 9;
            static constexpr std::size_t PAGE_SIZE = std::size_t{ 1 } << PAGE_BITS;
            using Page = std::unique_ptr< Record[] >;

            /// True when the entry holds the current stamp of its element.
            [[nodiscard]] bool is_current( const Entry& entry ) const
            {
                return record( entry.first ).stamp == entry.second;
            }

        private:
            std::deque< Entry > queue_;
            // Only the try state of an element's current stamp is ever read:
            // the entries of older stamps are dropped unprocessed. Element e
            // has its record at e % PAGE_SIZE in page e / PAGE_SIZE.
            std::vector< Page > pages_;
            std::uint32_t skips_{ 0 };
            std::uint32_t steps_{ 0 };
            std::uint32_t max_steps_{ 0 };
            bool retry_{ false };
            std::uint32_t skip_limit_{ 0 };
        };
    } // namespace internal
} // namespace orvane
