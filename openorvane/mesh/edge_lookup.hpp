#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <openorvane/basic/large_array_allocator.hpp>
#include <openorvane/basic/types.hpp>

namespace orvane
{
    namespace internal
    {
        /// The map from a packed vertex pair to an edge index behind the edge
        /// tables: open addressing with linear probing over one array of
        /// key/value slots.
        ///
        /// A key's home slot is its hash scaled to the number of slots (the
        /// top bits of the hash when that number is a power of two), so
        /// that the array holds its entries nearly in hash order. Growing
        /// then walks the old array once in order and writes the new one
        /// nearly in order, instead of scattering every entry over memory as
        /// a table that places keys by their low hash bits does. A lookup
        /// usually reads a single cache line, key and value side by side.
        /// The table is at most three quarters full. It grows by doubling
        /// from 16 slots; reserve_exactly sizes a table filled once to its
        /// keys instead.
        ///
        /// Nothing walks the entries: no result depends on where they sit.
        /// Const members may run concurrently.
        class EdgeLookup
        {
        public:
            /// The value stored for the key, if any.
            [[nodiscard]] std::optional< index_t > find( std::uint64_t key ) const
            {
                if( key == EMPTY )
                {
                    return empty_key_value_;
                }
                if( slots_.empty() )
                {
                    return std::nullopt;
                }
                for( auto slot = home( key );; slot = next( slot ) )
                {
                    const auto& entry = slots_[slot];
                    if( entry.key() == key )
                    {
                        return entry.value;
                    }
                    if( entry.key() == EMPTY )
                    {
                        return std::nullopt;
                    }
                }
            }

            /// The value stored for the key, with false; or, when the key is
            /// missing, `value` stored for it, with true.
            std::pair< index_t, bool > try_emplace( std::uint64_t key, index_t value )
            {
                if( key == EMPTY )
                {
                    if( empty_key_value_ )
                    {
                        return { empty_key_value_.value(), false };
                    }
                    empty_key_value_ = value;
                    return { value, true };
                }
                // Only a new key may make the table grow: a table that
                // reserve_exactly filled to its last key is still asked for
                // its keys (each edge once per polygon around it), and
                // growing on those lookups would double it for nothing.
                if( !slots_.empty() )
                {
                    for( auto slot = home( key );; slot = next( slot ) )
                    {
                        auto& entry = slots_[slot];
                        if( entry.key() == key )
                        {
                            return { entry.value, false };
                        }
                        if( entry.key() == EMPTY )
                        {
                            if( 4 * ( size_ + 1 ) > 3 * slots_.size() )
                            {
                                break;
                            }
                            entry = { key, value };
                            size_++;
                            return { value, true };
                        }
                    }
                }
                grow( slots_.empty() ? MIN_SLOTS : 2 * slots_.size() );
                auto slot = home( key );
                while( slots_[slot].key() != EMPTY )
                {
                    slot = next( slot );
                }
                slots_[slot] = { key, value };
                size_++;
                return { value, true };
            }

            /// Removes the key, if present. The entries after it in its run
            /// move back into the hole, so that every remaining key is found
            /// from its home slot as before.
            void erase( std::uint64_t key )
            {
                if( key == EMPTY )
                {
                    empty_key_value_.reset();
                    return;
                }
                if( slots_.empty() )
                {
                    return;
                }
                auto hole = home( key );
                while( slots_[hole].key() != key )
                {
                    if( slots_[hole].key() == EMPTY )
                    {
                        return;
                    }
                    hole = next( hole );
                }
                for( auto slot = next( hole ); slots_[slot].key() != EMPTY; slot = next( slot ) )
                {
                    // The entry may fill the hole when the hole lies on its
                    // probe path, between its home slot and its slot.
                    if( steps( home( slots_[slot].key() ), slot ) >= steps( hole, slot ) )
                    {
                        slots_[hole] = slots_[slot];
                        hole = slot;
                    }
                }
                slots_[hole] = Slot{};
                size_--;
            }

            /// Asks the processor to start loading the key's home slot.
            void prefetch( std::uint64_t key ) const
            {
                if( !slots_.empty() )
                {
                    __builtin_prefetch( &slots_[home( key )] );
                }
            }

            /// Makes room for `nb_keys` keys in about 4/3 slots per key,
            /// when they do not fit yet: for a table filled once with a
            /// known number of keys, which the doubling would leave between
            /// three eighths and three quarters full. Adding more keys
            /// later doubles it as usual.
            void reserve_exactly( std::size_t nb_keys )
            {
                if( 4 * nb_keys <= 3 * slots_.size() )
                {
                    return;
                }
                grow( std::max( MIN_SLOTS, nb_keys + nb_keys / 3 + 1 ) );
            }

            /// Sizes the table to its keys as reserve_exactly does, when it
            /// has more slots than that: for a table that stays as it is
            /// for a while. Adding keys later doubles it as usual.
            void shrink_to_fit()
            {
                const auto nb_slots = std::max( MIN_SLOTS, size_ + size_ / 3 + 1 );
                if( nb_slots < slots_.size() )
                {
                    grow( nb_slots );
                }
            }

            /// Makes room for `nb_keys` keys without growing.
            void reserve( std::size_t nb_keys )
            {
                auto nb_slots = slots_.empty() ? MIN_SLOTS : slots_.size();
                while( 4 * nb_keys > 3 * nb_slots )
                {
                    nb_slots *= 2;
                }
                if( nb_slots != slots_.size() )
                {
                    grow( nb_slots );
                }
            }

            void clear()
            {
                slots_ = Slots{};
                size_ = 0;
                empty_key_value_.reset();
            }

            [[nodiscard]] std::size_t size() const
            {
                return size_ + ( empty_key_value_ ? 1 : 0 );
            }

        private:
            /// Marks a free slot. The key of that value is kept apart.
            static constexpr std::uint64_t EMPTY = ~std::uint64_t{ 0 };
            static constexpr std::size_t MIN_SLOTS = 16;

            /// A key and its value in three words: a 64-bit key beside a
            /// 32-bit value would pad each slot to 16 bytes.
            struct Slot
            {
                Slot() = default;

                Slot( std::uint64_t key, index_t slot_value )
                    : low( static_cast< std::uint32_t >( key ) ),
                      high( static_cast< std::uint32_t >( key >> 32 ) ),
                      value( slot_value )
                {
                }

                [[nodiscard]] std::uint64_t key() const
                {
                    return ( static_cast< std::uint64_t >( high ) << 32 ) | low;
                }

                std::uint32_t low{ static_cast< std::uint32_t >( EMPTY ) };
                std::uint32_t high{ static_cast< std::uint32_t >( EMPTY >> 32 ) };
                index_t value{ NO_ID };
            };
            static_assert( sizeof( Slot ) == 12 );
            using Slots = std::vector< Slot, LargeArrayAllocator< Slot > >;

            /// A full 64-bit mix, so that the top bits depend on every bit of
            /// the pair.
            static std::uint64_t hash( std::uint64_t key )
            {
                key ^= key >> 30;
                key *= 0xbf58476d1ce4e5b9ULL;
                key ^= key >> 27;
                key *= 0x94d049bb133111ebULL;
                key ^= key >> 31;
                return key;
            }

            /// The hash times the number of slots, over 2^64: increasing
            /// with the hash, and its top bits for a power of two.
            [[nodiscard]] std::size_t home( std::uint64_t key ) const
            {
                return static_cast< std::size_t >(
                    ( static_cast< unsigned __int128 >( hash( key ) ) * slots_.size() ) >> 64 );
            }

            /// The slot after `slot`, the first after the last.
            [[nodiscard]] std::size_t next( std::size_t slot ) const
            {
                return slot + 1 == slots_.size() ? 0 : slot + 1;
            }

            /// The steps of the probing from slot `from` to slot `to`.
            [[nodiscard]] std::size_t steps( std::size_t from, std::size_t to ) const
            {
                return to >= from ? to - from : to + slots_.size() - from;
            }

            /// Moves the entries to an array of `nb_slots` slots.
            void grow( std::size_t nb_slots )
            {
                Slots old( nb_slots );
                old.swap( slots_ );
                for( const auto& entry : old )
                {
                    if( entry.key() == EMPTY )
                    {
                        continue;
                    }
                    auto slot = home( entry.key() );
                    while( slots_[slot].key() != EMPTY )
                    {
                        slot = next( slot );
                    }
                    slots_[slot] = entry;
                }
            }

            Slots slots_;
            std::size_t size_{ 0 };
            std::optional< index_t > empty_key_value_;
        };
    } // namespace internal
} // namespace orvane
