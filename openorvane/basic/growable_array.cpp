/*
 * Allocates, grows and frees the storage of GrowableArray. On Linux, a block of a huge page or
 * more is an anonymous mapping sized in whole huge pages, which mremap grows in place or moves;
 * smaller blocks, and every block on other systems, come from malloc and realloc. A block passes
 * from the heap to a mapping when a resize first reaches a huge page, and only the kept bytes are
 * copied across. Every mapping change adjusts the count of mapped bytes. release_growable_block
 * must get the byte size that the last resize received, so that it chooses the same kind of
 * release.
 */
#include <openorvane/basic/growable_array.hpp>

#include <openorvane/basic/large_array_allocator.hpp>

#include <cstdlib>
#include <new>

#if defined( __linux__ )
#    include <sys/mman.h>
#endif

namespace orvane
{
    namespace detail
    {
        namespace
        {
            /// Blocks of at least a huge page are mapped on their own and
            /// grow by remapping.
            bool is_mapped( std::size_t bytes )
            {
                return bytes >= HUGE_PAGE_BYTES;
            }
        } // namespace

        void* resize_growable_block( void* block,
            std::size_t old_bytes,
            std::size_t bytes,
            std::size_t kept_bytes )
        {
#if defined( __linux__ )
            if( is_mapped( bytes ) )
            {
                // Rounded up to whole huge pages: a request for 3 MiB maps 4 MiB.
                const auto size = whole_huge_pages( bytes );
                if( block != nullptr && is_mapped( old_bytes ) )
                {
                    const auto old_size = whole_huge_pages( old_bytes );
                    // Growth inside the same rounded size, such as 2.5 MiB to 3.5 MiB (both 4
                    // MiB), keeps the mapping as it is.
                    if( size == old_size )
                    {
                        return block;
                    }
                    // The pages move with their contents: nothing is copied.
                    auto* moved = ::mremap( block, old_size, size, MREMAP_MAYMOVE );
                    if( moved == MAP_FAILED )
                    {
                        throw std::bad_alloc{};
                    }
                    advise_huge_pages( moved, size );
                    // Only the difference is counted, because the old size was counted when it was
                    // mapped.
                    count_mapped_bytes( static_cast< std::ptrdiff_t >( size )
                                        - static_cast< std::ptrdiff_t >( old_size ) );
                    return moved;
                }
                // The old block is null or came from malloc, so a fresh mapping is made and filled
                // by copying.
                auto* mapped = ::mmap( nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0 );
                if( mapped == MAP_FAILED )
                {
                    throw std::bad_alloc{};
                }
                advise_huge_pages( mapped, size );
                count_mapped_bytes( static_cast< std::ptrdiff_t >( size ) );
                // A null block has nothing to keep, so no copy is made from it.
                if( kept_bytes > 0 )
                {
                    std::memcpy( mapped, block, kept_bytes );
                }
                std::free( block );
                return mapped;
            }
#else
            static_cast< void >( old_bytes );
            static_cast< void >( kept_bytes );
#endif
            // Both sizes are small here: realloc keeps the contents.
            auto* resized = std::realloc( block, bytes );
            if( resized == nullptr )
            {
                throw std::bad_alloc{};
            }
            return resized;
        }

        void release_growable_block( void* block, std::size_t bytes ) noexcept
        {
#if defined( __linux__ )
            // The mapped size is recomputed from `bytes`, so the caller must pass the same byte
            // count that produced the block.
            if( is_mapped( bytes ) )
            {
                ::munmap( block, whole_huge_pages( bytes ) );
                count_mapped_bytes( -static_cast< std::ptrdiff_t >( whole_huge_pages( bytes ) ) );
                return;
            }
#else
            static_cast< void >( bytes );
#endif
            std::free( block );
        }
    } // namespace detail
} // namespace orvane
