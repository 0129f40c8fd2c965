#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <bit>
#include <new>
#include <type_traits>
#include <utility>

#include <absl/types/span.h>

#include <openorvane/basic/assert.hpp>

namespace orvane
{
    /// A list of trivially copyable values held by a single pointer, for
    /// per-element attributes whose lists are almost all empty or hold one
    /// value.
    ///
    /// An empty list is a null pointer and owns no memory: one list costs
    /// 8 bytes where an empty std::vector costs 24. A list of one value of
    /// at most 4 bytes (an index) holds it in the pointer's word itself,
    /// beside a tag, and owns no memory either. A list of one larger value
    /// owns a block of that value alone, tagged by the lowest bit of the
    /// pointer (heap blocks are aligned, so the bit is free). A longer list
    /// owns a block holding its size and capacity followed by its values.
    /// Lists of one value are by far the most common non-empty ones: this
    /// way they take no more heap than a std::vector of one value would.
    ///
    /// The capacity doubles as the list grows, as std::vector's does; a
    /// copy takes exactly the room of its values (none for an empty list),
    /// and a moved-from list is empty. Iterators are plain pointers,
    /// invalidated by any change of size and, for a value held in the
    /// word, by a move or a swap of the list.
    template < typename T >
    class CompactList
    {
        static_assert( std::is_trivially_copyable_v< T > );
        static_assert( alignof( T ) <= alignof( std::max_align_t ) );

    public:
        using value_type = T;
        using size_type = std::uint32_t;
        using reference = T&;
        using const_reference = const T&;
        using iterator = T*;
        using const_iterator = const T*;

        CompactList() = default;

        CompactList( std::initializer_list< T > values )
        {
            assign( values.begin(), static_cast< size_type >( values.size() ) );
        }

        CompactList( const CompactList& other )
        {
            assign( other.begin(), other.size() );
        }

        CompactList( CompactList&& other ) noexcept
        {
            set_word( other.word() );
            other.set_word( 0 );
        }

        CompactList& operator=( const CompactList& other )
        {
            if( this != &other )
            {
                CompactList copy{ other };
                swap( copy );
            }
            return *this;
        }

        CompactList& operator=( CompactList&& other ) noexcept
        {
            if( this != &other )
            {
                CompactList taken{ std::move( other ) };
                swap( taken );
            }
            return *this;
        }

        ~CompactList()
        {
            free_block();
        }

        void swap( CompactList& other ) noexcept
        {
            const auto mine = word();
            set_word( other.word() );
            other.set_word( mine );
        }

        [[nodiscard]] bool empty() const
        {
            return word() == 0;
        }

        [[nodiscard]] size_type size() const
        {
            const auto current = word();
            if( current == 0 )
            {
                return 0;
            }
            return ( current & ONE_VALUE ) != 0 ? 1 : header().size;
        }

        [[nodiscard]] size_type capacity() const
        {
            const auto current = word();
            if( current == 0 )
            {
                return 0;
            }
            return ( current & ONE_VALUE ) != 0 ? 1 : header().capacity;
        }

        [[nodiscard]] T* data()
        {
            return values();
        }

        [[nodiscard]] const T* data() const
        {
            return values();
        }

        [[nodiscard]] iterator begin()
        {
            return data();
        }

        [[nodiscard]] iterator end()
        {
            return data() + size();
        }

        [[nodiscard]] const_iterator begin() const
        {
            return data();
        }

        [[nodiscard]] const_iterator end() const
        {
            return data() + size();
        }

        [[nodiscard]] T& operator[]( size_type index )
        {
            ORVANE_ASSERT( index < size(), "[CompactList] Index ", index,
                " out of range (size ", size(), ")" );
            return values()[index];
        }

        [[nodiscard]] const T& operator[]( size_type index ) const
        {
            ORVANE_ASSERT( index < size(), "[CompactList] Index ", index,
                " out of range (size ", size(), ")" );
            return values()[index];
        }

        [[nodiscard]] T& front()
        {
            return ( *this )[0];
        }

        [[nodiscard]] const T& front() const
        {
            return ( *this )[0];
        }

        [[nodiscard]] T& back()
        {
            return ( *this )[size() - 1];
        }

        [[nodiscard]] const T& back() const
        {
            return ( *this )[size() - 1];
        }

        /// Appends a copy of the value, which may be one of the list's own.
        void push_back( const T& value )
        {
            const auto nb = size();
            if( nb == 0 )
            {
                assign( &value, 1 );
                return;
            }
            if( nb == capacity() )
            {
                // Copied first: growing frees the value's storage.
                const T kept = value;
                grow( 2 * nb );
                values()[nb] = kept;
            }
            else
            {
                values()[nb] = value;
            }
            header().size = nb + 1;
        }

        /// Removes the values of [first, last), keeping the others in
        /// their order, and returns an iterator to the value after them.
        /// A list left empty frees its block.
        iterator erase( const_iterator first, const_iterator last )
        {
            const auto from = static_cast< size_type >( first - begin() );
            const auto to = static_cast< size_type >( last - begin() );
            const auto nb = size();
            if( from == to )
            {
                return begin() + from;
            }
            if( to - from == nb )
            {
                clear();
                return nullptr;
            }
            // Several values, so the block has a header.
            std::memmove( static_cast< void* >( values() + from ),
                static_cast< const void* >( values() + to ),
                ( nb - to ) * sizeof( T ) );
            header().size = nb - ( to - from );
            return begin() + from;
        }

        iterator erase( const_iterator position )
        {
            return erase( position, position + 1 );
        }

        /// Empties the list and frees its block.
        void clear()
        {
            free_block();
            set_word( 0 );
        }

        /// Makes room for at least `capacity` values.
        void reserve( size_type capacity )
        {
            if( capacity > this->capacity() )
            {
                grow( capacity );
            }
        }

        friend bool operator==( const CompactList& lhs, const CompactList& rhs )
        {
            return std::equal( lhs.begin(), lhs.end(), rhs.begin(), rhs.end() );
        }

        /// Equality with any contiguous sequence of the same values (a
        /// std::vector, an array, a span).
        friend bool operator==( const CompactList& lhs, absl::Span< const T > rhs )
        {
            return std::equal( lhs.begin(), lhs.end(), rhs.begin(), rhs.end() );
        }

    private:
        struct Header
        {
            size_type size;
            size_type capacity;
        };

        /// The tag of a block holding one value and no header.
        static constexpr std::uintptr_t SINGLE = 1;

        /// The tag of a value held in the word itself, in its upper half
        /// (the tag sits in the lowest byte).
        static constexpr std::uintptr_t IN_WORD = 2;

        static constexpr std::uintptr_t ONE_VALUE = SINGLE | IN_WORD;

        /// Where a value held in the word starts.
        static constexpr std::size_t IN_WORD_OFFSET = sizeof( std::uintptr_t ) / 2;

        /// Whether a list of one value holds it in the word: values that fit
        /// in the word's upper half, on a machine that puts the tag in the
        /// lower one.
        static constexpr bool ONE_VALUE_IN_WORD =
            sizeof( T ) <= IN_WORD_OFFSET && alignof( T ) <= IN_WORD_OFFSET
            && std::endian::native == std::endian::little;

        /// Values start at this offset in a block with a header, aligned
        /// for T.
        static constexpr std::size_t VALUES_OFFSET =
            ( sizeof( Header ) + alignof( T ) - 1 ) / alignof( T ) * alignof( T );

        [[nodiscard]] static void* allocate( std::size_t bytes )
        {
            auto* block = std::malloc( bytes );
            if( block == nullptr )
            {
                throw std::bad_alloc{};
            }
            return block;
        }

        /// The word, read as bytes: the values held in it are read and
        /// written through pointers to T.
        [[nodiscard]] std::uintptr_t word() const
        {
            std::uintptr_t current;
            std::memcpy( &current, word_, sizeof( current ) );
            return current;
        }

        void set_word( std::uintptr_t current )
        {
            std::memcpy( word_, &current, sizeof( current ) );
        }

        /// Replaces the (empty) list by the `nb` values from `first`: the
        /// word or a single block for one value, a block of exactly `nb`
        /// values with a header for more.
        void assign( const T* first, size_type nb )
        {
            if( nb == 0 )
            {
                return;
            }
            if( nb == 1 )
            {
                if constexpr( ONE_VALUE_IN_WORD )
                {
                    set_word( IN_WORD );
                    std::memcpy( word_ + IN_WORD_OFFSET, static_cast< const void* >( first ),
                        sizeof( T ) );
                    return;
                }
                auto* block = allocate( sizeof( T ) );
                std::memcpy( block, static_cast< const void* >( first ), sizeof( T ) );
                set_word( reinterpret_cast< std::uintptr_t >( block ) | SINGLE );
                return;
            }
            auto* block = allocate( VALUES_OFFSET + std::size_t{ nb } * sizeof( T ) );
            *static_cast< Header* >( block ) = Header{ nb, nb };
            std::memcpy( static_cast< std::byte* >( block ) + VALUES_OFFSET,
                static_cast< const void* >( first ), nb * sizeof( T ) );
            set_word( reinterpret_cast< std::uintptr_t >( block ) );
        }

        /// Moves the values into a block with a header and room for
        /// `capacity` values (more than the size). Throws std::bad_alloc.
        void grow( size_type capacity )
        {
            const auto nb = size();
            const auto bytes = VALUES_OFFSET + std::size_t{ capacity } * sizeof( T );
            void* block{ nullptr };
            const auto current = word();
            if( current != 0 && ( current & ONE_VALUE ) == 0 )
            {
                block = std::realloc( address(), bytes );
                if( block == nullptr )
                {
                    throw std::bad_alloc{};
                }
            }
            else
            {
                block = allocate( bytes );
                if( nb > 0 )
                {
                    std::memcpy( static_cast< std::byte* >( block ) + VALUES_OFFSET,
                        static_cast< const void* >( values() ), sizeof( T ) );
                }
                free_block();
            }
            set_word( reinterpret_cast< std::uintptr_t >( block ) );
            header() = Header{ nb, capacity };
        }

        /// Frees the block the list owns, if any; the word is left as it is.
        void free_block()
        {
            const auto current = word();
            if( ( current & IN_WORD ) == 0 )
            {
                std::free( address() );
            }
        }

        [[nodiscard]] void* address() const
        {
            return reinterpret_cast< void* >( word() & ~ONE_VALUE );
        }

        /// The header of a block that has one.
        [[nodiscard]] Header& header() const
        {
            return *static_cast< Header* >( address() );
        }

        [[nodiscard]] T* values() const
        {
            const auto current = word();
            if( current == 0 )
            {
                return nullptr;
            }
            if( ( current & IN_WORD ) != 0 )
            {
                return reinterpret_cast< T* >(
                    const_cast< std::byte* >( word_ ) + IN_WORD_OFFSET );
            }
            if( ( current & SINGLE ) != 0 )
            {
                return static_cast< T* >( address() );
            }
            return reinterpret_cast< T* >(
                static_cast< std::byte* >( address() ) + VALUES_OFFSET );
        }

    private:
        /// Zero for an empty list; a value held in the word, tagged IN_WORD;
        /// otherwise the address of the block, its lowest bit set when the
        /// block holds one value and no header.
        alignas( std::uintptr_t ) std::byte word_[sizeof( std::uintptr_t )]{};
    };
} // namespace orvane
