#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <openorvane/basic/types.hpp>

namespace orvane::internal
{
    /// A set of ids (macro vertices or polygons) for the searches of the
    /// front, which start a new set many times per triangle laid and put a
    /// few dozen ids in each.
    ///
    /// The ids are kept in a small open-addressing table stamped with the
    /// current round: a slot is taken when its stamp equals the round, so
    /// that starting a new set costs nothing but a counter, whatever was put
    /// in before. The table stays a few KiB, in the processor's nearest
    /// cache, whereas a mark per id of a macro surface of millions of
    /// polygons costs a cache miss for nearly every id a search meets. The
    /// table doubles when it is half full and is kept from one round to the
    /// next.
    class FrontalMarks
    {
    public:
        FrontalMarks() : slots_( INITIAL_SLOTS ), mask_( INITIAL_SLOTS - 1 ) {}

        /// Starts an empty set.
        void start()
        {
            round_++;
            count_ = 0;
            if( round_ == 0 )
            {
                // The counter wrapped: old stamps could match again.
                std::fill( slots_.begin(), slots_.end(), Slot{} );
                round_ = 1;
            }
        }

        /// Adds the id; answers whether it was not in the set yet.
        bool insert( index_t id )
        {
            if( 2 * ( count_ + 1 ) > slots_.size() )
            {
                grow();
            }
            for( auto slot = home( id );; slot = ( slot + 1 ) & mask_ )
            {
                auto& entry = slots_[slot];
                if( entry.round != round_ )
                {
                    entry = { id, round_ };
                    count_++;
                    return true;
                }
                if( entry.id == id )
                {
                    return false;
                }
            }
        }

    private:
        struct Slot
        {
            index_t id{ 0 };
            std::uint32_t round{ 0 };
        };

        static constexpr std::size_t INITIAL_SLOTS = 256;

        [[nodiscard]] std::size_t home( index_t id ) const
        {
            // Fibonacci hashing: the ids of neighbouring polygons are often
            // consecutive, and the multiplication spreads them.
            return static_cast< std::size_t >(
                       ( static_cast< std::uint64_t >( id ) * 0x9E3779B97F4A7C15ull )
                       >> 32 )
                   & mask_;
        }

        /// Doubles the table, keeping the ids of the current round.
        void grow()
        {
            std::vector< Slot > old( 2 * slots_.size() );
            old.swap( slots_ );
            mask_ = slots_.size() - 1;
            for( const auto& entry : old )
            {
                if( entry.round != round_ )
                {
                    continue;
                }
                auto slot = home( entry.id );
                while( slots_[slot].round == round_ )
                {
                    slot = ( slot + 1 ) & mask_;
                }
                slots_[slot] = entry;
            }
        }

        std::vector< Slot > slots_;
        std::size_t mask_;
        std::size_t count_{ 0 };
        std::uint32_t round_{ 0 };
    };
} // namespace orvane::internal
