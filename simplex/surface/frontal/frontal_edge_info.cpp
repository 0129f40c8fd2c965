/*
 * Holds the out-of-line parts of the two compact list types. FrontalElementList grows from
 * nothing, to one id in place, to a heap block that doubles when full. FrontalEdgeInfo moves its
 * three in-place ids to a heap block of three such lists. Copies give each object its own block,
 * and moves hand the block over and leave the source empty.
 */
#include <simplex/surface/frontal/frontal_edge_info.hpp>

#include <algorithm>

#include <openorvane/basic/exception.hpp>

namespace orvane::internal
{
    FrontalElementList::FrontalElementList( std::initializer_list< index_t > ids )
    {
        for( const auto id : ids )
        {
            push_back( id );
        }
    }

    // This list starts empty, so pushing other's ids builds its own block with capacity grown from
    // 2 by doubling; for example, 3 ids give capacity 4.
    void FrontalElementList::copy_heap( const FrontalElementList& other )
    {
        for( const auto id : other )
        {
            push_back( id );
        }
    }

    FrontalElementList& FrontalElementList::operator=(
        const FrontalElementList& other )
    {
        if( this != &other )
        {
            FrontalElementList copy{ other };
            *this = std::move( copy );
        }
        return *this;
    }

    FrontalElementList& FrontalElementList::operator=(
        FrontalElementList&& other ) noexcept
    {
        if( this != &other )
        {
            // Frees this list's own block before taking other's words, so the block is neither
            // leaked nor shared.
            release();
            words_ = other.words_;
            other.words_ = { 0, 0 };
        }
        return *this;
    }

    void FrontalElementList::release()
    {
        if( !is_inline() )
        {
            delete[] heap();
        }
        words_ = { 0, 0 };
    }

    void FrontalElementList::push_back( index_t id )
    {
        // Both words 0 mean an empty list. A heap address never reads as INLINE, because its low
        // word is even.
        if( !is_inline() && !heap() )
        {
            words_ = { INLINE, id };
            return;
        }
        if( is_inline() )
        {
            constexpr index_t FIRST_CAPACITY = 2;
            auto* block = new index_t[IDS + FIRST_CAPACITY];
            // The second id makes a block of size 2 and capacity 2, holding the in-place id then
            // the new one.
            block[SIZE] = 2;
            block[CAPACITY] = FIRST_CAPACITY;
            block[IDS] = words_[1];
            block[IDS + 1] = id;
            set_heap( block );
            return;
        }
        auto* block = heap();
        if( block[SIZE] == block[CAPACITY] )
        {
            // The fifth id, for example, moves a full block of capacity 4 into one of 8, copying
            // the header and the ids.
            const auto capacity = 2 * block[CAPACITY];
            auto* grown = new index_t[IDS + capacity];
            std::copy_n( block, IDS + block[SIZE], grown );
            grown[CAPACITY] = capacity;
            delete[] block;
            set_heap( grown );
            block = grown;
        }
        block[IDS + block[SIZE]] = id;
        block[SIZE]++;
    }

    void FrontalElementList::erase( const index_t* position )
    {
        if( is_inline() )
        {
            // A single id in place is the only position, so erasing it empties the list.
            words_ = { 0, 0 };
            return;
        }
        auto* block = heap();
        auto* ids = block + IDS;
        const auto at = static_cast< index_t >( position - ids );
        // The ids after position shift down by one. The block is kept even at size 0, where size()
        // reports an empty list.
        std::copy( ids + at + 1, ids + block[SIZE], ids + at );
        block[SIZE]--;
    }

    void FrontalElementList::assign( index_t count, index_t id )
    {
        clear();
        for( index_t i = 0; i < count; i++ )
        {
            push_back( id );
        }
    }

    void FrontalElementList::clear()
    {
        release();
    }

    bool FrontalElementList::operator==( const FrontalElementList& other ) const
    {
        // Compares ids only, so a single id in place equals a heap block holding just that id.
        return std::equal( begin(), end(), other.begin(), other.end() );
    }

    FrontalEdgeInfo& FrontalEdgeInfo::operator=( const FrontalEdgeInfo& other )
    {
        if( this != &other )
        {
            FrontalEdgeInfo copy{ other };
            *this = std::move( copy );
        }
        return *this;
    }

    FrontalEdgeInfo& FrontalEdgeInfo::operator=( FrontalEdgeInfo&& other ) noexcept
    {
        if( this != &other )
        {
            // A record with its ids in place owns nothing to free.
            if( is_heap() )
            {
                release();
            }
            words_ = other.words_;
            other.words_ = EMPTY_WORDS;
        }
        return *this;
    }

    bool FrontalEdgeInfo::operator==( const FrontalEdgeInfo& other ) const
    {
        for( index_t local = 0; local < 3; local++ )
        {
            if( !( ( *this )[local] == other[local] ) )
            {
                return false;
            }
        }
        return true;
    }

    void FrontalEdgeInfo::push_back_slow( index_t local, index_t id )
    {
        if( !is_heap() )
        {
            // A second id, or NO_ID or HEAP_MARK, which mark the layout: the
            // lists go to the heap.
            move_to_heap();
        }
        ( *heap() )[local].push_back( id );
    }

    void FrontalEdgeInfo::erase( index_t local, const index_t* position )
    {
        if( !is_heap() )
        {
            // In place a list holds at most one id, so erasing it leaves the slot NO_ID.
            words_[local] = NO_ID;
            return;
        }
        ( *heap() )[local].erase( position );
    }

    void FrontalEdgeInfo::clear( index_t local )
    {
        if( !is_heap() )
        {
            words_[local] = NO_ID;
            return;
        }
        ( *heap() )[local].clear();
    }

    void FrontalEdgeInfo::move_to_heap()
    {
        auto* block = new Lists;
        // The in-place ids are read before set_heap overwrites all three words; a NO_ID slot gives
        // an empty list.
        for( index_t local = 0; local < 3; local++ )
        {
            if( words_[local] != NO_ID )
            {
                ( *block )[local].push_back( words_[local] );
            }
        }
        set_heap( block );
    }

    void FrontalEdgeInfo::copy_heap( const FrontalEdgeInfo& other )
    {
        // The copy constructor has already copied other's address; this replaces it with the
        // address of a new copy of the three lists.
        set_heap( new Lists( *other.heap() ) );
    }

    void FrontalEdgeInfoStore::throw_pool_full()
    {
        throw OpenOrvaneException{ "[FrontalEdgeInfoStore] More than ", NO_SLOT,
            " polygons list front elements" };
    }

    void FrontalEdgeInfo::release()
    {
        // A record never returns to the in-place layout by itself; only release, called here or by
        // an assignment, resets it to EMPTY_WORDS.
        delete heap();
        words_ = EMPTY_WORDS;
    }
} // namespace orvane::internal
