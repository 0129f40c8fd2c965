#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include <openorvane/basic/types.hpp>

#include <simplex/surface/frontal/frontal_records.hpp>

namespace orvane::internal
{
    /// The front: a max-heap of front entries in FrontalQueueOrder, with the
    /// interface of std::priority_queue that the front loop uses.
    ///
    /// The heap holds only what the order reads (kind and length) and the
    /// slot of the entry in a pool, 16 bytes instead of the whole entry: a
    /// large front moves and compares far less memory per push and pop.
    /// The heap algorithms are those of std::priority_queue, given the same
    /// comparisons in the same sequence of pushes and pops: entries come out
    /// in exactly the order a std::priority_queue of whole entries gives,
    /// ties included.
    ///
    /// The pool keeps of each entry only its ends, kind and id, another 16
    /// bytes instead of about a hundred: `top` builds the entry again from
    /// the points of its ends and the metric, which gives the very entry
    /// that was pushed as long as no point of a queued end moves (the
    /// frontal remesher's edits make new vertices, never move one) and the
    /// macro surface and metric of the pushes outlive the queue. A front of
    /// a hundred thousand entries on a large remesh holds that much less.
    template < index_t dimension >
    class FrontalQueue
    {
    public:
        [[nodiscard]] bool empty() const
        {
            return heap_.empty();
        }

        [[nodiscard]] std::size_t size() const
        {
            return heap_.size();
        }

        /// The entry that ranks first, as it was pushed.
        [[nodiscard]] FrontalQueueElement< dimension > top() const
        {
            const auto& stored = entries_[heap_.front().slot];
            return { *macro_, *metric_, stored.v0, stored.v1, stored.kind,
                stored.id };
        }

        /// Pushes the entry FrontalQueueElement( macro, metric, v0, v1,
        /// kind, id ). Every push must name the same macro surface and
        /// metric.
        void emplace( const SurfaceMesh< dimension >& macro,
            const Metric< dimension >& metric,
            index_t v0,
            index_t v1,
            index_t kind,
            index_t id )
        {
            macro_ = &macro;
            metric_ = &metric;
            const FrontalQueueElement< dimension > entry{ macro, metric, v0, v1,
                kind, id };
            const Stored stored{ v0, v1, kind, id };
            index_t slot;
            if( free_slots_.empty() )
            {
                slot = static_cast< index_t >( entries_.size() );
                entries_.push_back( stored );
            }
            else
            {
                slot = free_slots_.back();
                free_slots_.pop_back();
                entries_[slot] = stored;
            }
            heap_.push_back( { entry.length, entry.kind, slot } );
            std::push_heap( heap_.begin(), heap_.end(), KeyOrder{} );
        }

        /// Removes the entry that ranks first.
        void pop()
        {
            std::pop_heap( heap_.begin(), heap_.end(), KeyOrder{} );
            free_slots_.push_back( heap_.back().slot );
            heap_.pop_back();
        }

    private:
        struct Key
        {
            double length;
            index_t kind;
            index_t slot;
        };

        /// What an entry is built from.
        struct Stored
        {
            index_t v0;
            index_t v1;
            index_t kind;
            index_t id;
        };

        /// FrontalQueueOrder on the keys.
        struct KeyOrder
        {
            bool operator()( const Key& lhs, const Key& rhs ) const
            {
                if( lhs.kind != rhs.kind )
                {
                    return lhs.kind > rhs.kind;
                }
                return lhs.length > rhs.length;
            }
        };

        const SurfaceMesh< dimension >* macro_{ nullptr };
        const Metric< dimension >* metric_{ nullptr };
        std::vector< Key > heap_;
        std::vector< Stored > entries_;
        std::vector< index_t > free_slots_;
    };
} // namespace orvane::internal
