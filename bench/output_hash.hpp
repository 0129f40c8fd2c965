#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/point.hpp>

namespace orvane
{
    namespace bench
    {
        /// 64-bit FNV-1a over the bytes of plain values: tells whether two
        /// builds of the library give bit for bit the same output.
        class OutputHash
        {
        public:
            template < typename T >
            void add( const T& value )
            {
                static_assert( std::is_trivially_copyable_v< T > );
                unsigned char bytes[sizeof( T )];
                std::memcpy( bytes, &value, sizeof( T ) );
                for( const auto byte : bytes )
                {
                    hash_ = ( hash_ ^ byte ) * 0x100000001b3ULL;
                }
            }

            void add_point( const Point< 3 >& point )
            {
                for( const index_t d : { 0u, 1u, 2u } )
                {
                    add( point.value( d ) );
                }
            }

            std::uint64_t value() const
            {
                return hash_;
            }

        private:
            std::uint64_t hash_{ 0xcbf29ce484222325ULL };
        };
    } // namespace bench
} // namespace orvane
