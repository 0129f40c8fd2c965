#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include <absl/types/span.h>

#include <openorvane/basic/assert.hpp>

namespace orvane
{
    /// A list of trivially copyable values held by a single pointer, for
    /// per-element attributes whose lists are almost all empty.
    ///
    /// An empty list is a null pointer and owns no memory: one list costs
    /// 8 bytes where an empty std::vector costs 24. A non-empty list owns
    /// one block holding its size and capacity followed by its values. The
    /// capacity doubles as the list grows, as std::vector's does; a copy
    /// takes exactly the room of its values (none for an empty list), and
    /// a moved-from list is empty.
    ///
    /// Iterators are plain pointers, invalidated by any change of size.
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
            assign( values.begin(), values.end() );
        }

        CompactList( const CompactList& other )
        {
            assign( other.begin(), other.end() );
        }

        CompactList( CompactList&& other ) noexcept
            : block_( std::exchange( other.block_, nullptr ) )
        {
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
            std::free( block_ );
        }

        void swap( CompactList& other ) noexcept
        {
            std::swap( block_, other.block_ );
        }

        [[nodiscard]] bool empty() const
        {
            return size() == 0;
        }

        [[nodiscard]] size_type size() const
        {
            return block_ == nullptr ? 0 : header().size;
        }

        [[nodiscard]] size_type capacity() const
        {
            return block_ == nullptr ? 0 : header().capacity;
        }

        [[nodiscard]] T* data()
        {
            return block_ == nullptr ? nullptr : values();
        }

        [[nodiscard]] const T* data() const
        {
            return block_ == nullptr ? nullptr : values();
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
            if( nb == capacity() )
            {
                // Copied first: growing may move the value's storage.
                const T kept = value;
                grow( nb == 0 ? 1 : 2 * nb );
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
        iterator erase( const_iterator first, const_iterator last )
        {
            const auto from = static_cast< size_type >( first - begin() );
            const auto to = static_cast< size_type >( last - begin() );
            if( from == to )
            {
                return begin() + from;
            }
            const auto nb = size();
            std::memmove( static_cast< void* >( values() + from ),
                static_cast< const void* >( values() + to ),
                ( nb - to ) * sizeof( T ) );
            header().size = nb - ( to - from );
            if( header().size == 0 )
            {
                clear();
                return nullptr;
            }
            return begin() + from;
        }

        iterator erase( const_iterator position )
        {
            return erase( position, position + 1 );
        }

        /// Empties the list and frees its block.
        void clear()
        {
            std::free( std::exchange( block_, nullptr ) );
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

        /// Values start at this offset in the block, aligned for T.
        static constexpr std::size_t VALUES_OFFSET =
            ( sizeof( Header ) + alignof( T ) - 1 ) / alignof( T ) * alignof( T );

        template < typename Iterator >
        void assign( Iterator first, Iterator last )
        {
            const auto nb = static_cast< size_type >( std::distance( first, last ) );
            if( nb == 0 )
            {
                return;
            }
            grow( nb );
            std::copy( first, last, values() );
            header().size = nb;
        }

        /// Moves the values into a block of `capacity` values (at least the
        /// size). Throws std::bad_alloc.
        void grow( size_type capacity )
        {
            const auto nb = size();
            auto* block = std::realloc(
                block_, VALUES_OFFSET + std::size_t{ capacity } * sizeof( T ) );
            if( block == nullptr )
            {
                throw std::bad_alloc{};
            }
            block_ = block;
            header() = Header{ nb, capacity };
        }

        [[nodiscard]] Header& header() const
        {
            return *static_cast< Header* >( block_ );
        }

        [[nodiscard]] T* values() const
        {
            return reinterpret_cast< T* >(
                static_cast< std::byte* >( block_ ) + VALUES_OFFSET );
        }

    private:
        void* block_{ nullptr };
    };
} // namespace orvane
