/*
 * Keeps the process-wide count of bytes mapped outside the heap, and provides the large-block
 * primitives: mapping aligned on a huge page, release, and parallel first touching of pages.
 * map_large_block maps one huge page more than asked and unmaps the misaligned head and the
 * surplus tail, so the block that remains starts on a huge-page boundary. Each map and unmap here,
 * and each one made for GrowableArray, updates the counter with relaxed atomics, because only the
 * running total is read. touch_pages_on_pool splits a block into ranges of one huge page each and
 * writes one byte per 4 KiB page on the pool.
 */
#include <openorvane/basic/large_array_allocator.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/async.hpp>

namespace orvane
{
    namespace detail
    {
        namespace
        {
            // Signed, so that releases are added as negative amounts.
            std::atomic< std::ptrdiff_t > mapped_bytes{ 0 };
        } // namespace

        std::size_t mapped_block_bytes() noexcept
        {
            // A negative total is clamped at zero, so it never turns into a huge unsigned figure.
            return static_cast< std::size_t >(
                std::max< std::ptrdiff_t >( mapped_bytes.load( std::memory_order_relaxed ), 0 ) );
        }

        void count_mapped_bytes( std::ptrdiff_t bytes ) noexcept
        {
            mapped_bytes.fetch_add( bytes, std::memory_order_relaxed );
        }

        void* map_large_block( std::size_t bytes )
        {
#if defined( __linux__ )
            // Mapped one huge page longer than asked, then trimmed to the
            // aligned part: mmap aligns on small pages only.
            const auto length = bytes + HUGE_PAGE_BYTES;
            void* mapped = ::mmap( nullptr, length, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0 );
            if( mapped == MAP_FAILED )
            {
                throw std::bad_alloc{};
            }
            const auto start = reinterpret_cast< std::uintptr_t >( mapped );
            // Rounds up to the next huge-page boundary: a mapping starting at 5 MiB gives aligned
            // 6 MiB, head 1 MiB and tail 1 MiB.
            const auto aligned =
                ( start + HUGE_PAGE_BYTES - 1 ) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
            const auto head = aligned - start;
            if( head > 0 )
            {
                ::munmap( mapped, head );
            }
            // Head and tail together make up the extra huge page, so the range from aligned to
            // aligned + bytes stays mapped.
            if( const auto tail = HUGE_PAGE_BYTES - head; tail > 0 )
            {
                ::munmap( reinterpret_cast< void* >( aligned + bytes ), tail );
            }
            auto* block = reinterpret_cast< void* >( aligned );
            advise_huge_pages( block, bytes );
            count_mapped_bytes( static_cast< std::ptrdiff_t >( bytes ) );
            return block;
#else
            // This path does not count the block as mapped, because it comes from the aligned
            // operator new.
            return ::operator new( bytes, std::align_val_t{ HUGE_PAGE_BYTES } );
#endif
        }

        void release_large_block( void* block, std::size_t bytes ) noexcept
        {
#if defined( __linux__ )
            ::munmap( block, bytes );
            count_mapped_bytes( -static_cast< std::ptrdiff_t >( bytes ) );
#else
            static_cast< void >( bytes );
            ::operator delete( block, std::align_val_t{ HUGE_PAGE_BYTES } );
#endif
        }

        void touch_pages_on_pool( void* block, std::size_t bytes )
        {
            constexpr std::size_t PAGE = 4096;
            // 2 MiB / 4096 = 512 pages per task, so each task touches one huge page's worth.
            constexpr std::size_t PAGES_PER_TASK =
                LargeArrayAllocator< char >::LARGE_BLOCK / PAGE;
            auto* bytes_of_block = static_cast< volatile char* >( block );
            // A partial last page still counts: 4097 bytes give 2 pages.
            const auto nb_pages = ( bytes + PAGE - 1 ) / PAGE;
            const auto nb_ranges =
                static_cast< index_t >( ( nb_pages + PAGES_PER_TASK - 1 ) / PAGES_PER_TASK );
            // Isolated: the allocating thread may hold a lock, and must not
            // pick up unrelated pool work that could wait for the same lock
            // while it waits for the touching to end.
            tbb::this_task_arena::isolate( [&] {
                async::parallel_for( 0, nb_ranges, [&]( index_t range ) {
                    // Ranges are cut in whole pages, and the last range stops at nb_pages.
                    const auto begin = range * PAGES_PER_TASK;
                    const auto end = std::min( nb_pages, begin + PAGES_PER_TASK );
                    for( auto page = begin; page < end; page++ )
                    {
                        // The write goes through a volatile pointer, so the compiler keeps the
                        // store and the page is really faulted in.
                        bytes_of_block[page * PAGE] = 0;
                    }
                } );
            } );
        }
    } // namespace detail
} // namespace orvane
