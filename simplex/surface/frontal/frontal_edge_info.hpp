#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/basic/variable_attribute.hpp>

namespace orvane::detail
{
    /// The compact id records below keep the address of their heap block in
    /// two consecutive index words: these read and write it.
    template < typename T >
    [[nodiscard]] T* address_in_words( const index_t* words )
    {
        static_assert( sizeof( T* ) == 2 * sizeof( index_t ) );
        T* address;
        std::memcpy( &address, words, sizeof( address ) );
        return address;
    }

    template < typename T >
    void store_address_in_words( index_t* words, T* address )
    {
        static_assert( sizeof( T* ) == 2 * sizeof( index_t ) );
        std::memcpy( words, &address, sizeof( address ) );
    }
} // namespace orvane::detail

namespace orvane::internal
{
    /// The ids of the front elements listed on one polygon edge of the macro
    /// surface, in insertion order.
    ///
    /// The macro surface has several million polygons on a large remesh and
    /// most of their edges list no element or one, so a list takes eight
    /// bytes: nothing stored when empty, the single id kept in place, and a
    /// heap block only once a second id joins. The two words hold either
    /// (0, 0) for the empty list, (INLINE, id) for one id kept in place, or
    /// the address of the heap block, whose low word is even because the
    /// block is aligned.
    class FrontalElementList
    {
    public:
        using value_type = index_t;
        using const_iterator = const index_t*;
        using iterator = index_t*;

        FrontalElementList() = default;
        FrontalElementList( std::initializer_list< index_t > ids );
        /// Inline: filling a new polygon's three empty lists is the hot path
        /// of the macro surface's growth.
        FrontalElementList( const FrontalElementList& other )
        {
            if( other.is_inline() || !other.heap() )
            {
                words_ = other.words_;
            }
            else
            {
                copy_heap( other );
            }
        }
        FrontalElementList( FrontalElementList&& other ) noexcept
            : words_( other.words_ )
        {
            other.words_ = { 0, 0 };
        }
        FrontalElementList& operator=( const FrontalElementList& other );
        FrontalElementList& operator=( FrontalElementList&& other ) noexcept;
        /// Inline too: growing the macro surface makes and drops a
        /// temporary copy of the empty record for every polygon added.
        ~FrontalElementList()
        {
            if( !is_inline() && heap() )
            {
                release();
            }
        }

        [[nodiscard]] index_t size() const
        {
            if( is_inline() )
            {
                return 1;
            }
            const auto* block = heap();
            return block ? block[SIZE] : 0;
        }

        [[nodiscard]] bool empty() const
        {
            return size() == 0;
        }

        [[nodiscard]] const index_t* begin() const
        {
            if( is_inline() )
            {
                return &words_[1];
            }
            const auto* block = heap();
            return block ? block + IDS : nullptr;
        }

        [[nodiscard]] const index_t* end() const
        {
            const auto* first = begin();
            return first ? first + size() : nullptr;
        }

        [[nodiscard]] index_t* begin()
        {
            return const_cast< index_t* >( std::as_const( *this ).begin() );
        }

        [[nodiscard]] index_t* end()
        {
            return const_cast< index_t* >( std::as_const( *this ).end() );
        }

        [[nodiscard]] index_t operator[]( index_t position ) const
        {
            return begin()[position];
        }

        [[nodiscard]] index_t front() const
        {
            return *begin();
        }

        /// Whether the id is in the list; the single id kept in place is
        /// compared without walking a range.
        [[nodiscard]] bool contains( index_t id ) const
        {
            if( is_inline() )
            {
                return words_[1] == id;
            }
            const auto* block = heap();
            if( !block )
            {
                return false;
            }
            const auto* ids = block + IDS;
            return std::find( ids, ids + block[SIZE], id ) != ids + block[SIZE];
        }

        void push_back( index_t id );

        /// Inserts [first, last) at the end (the only position supported),
        /// which may be a range of this very list.
        template < typename Iterator >
        void insert( const index_t* position, Iterator first, Iterator last )
        {
            (void) position;
            // Copy first: the range may live in this list's storage.
            const FrontalElementList added( first, last );
            for( const auto id : added )
            {
                push_back( id );
            }
        }

        /// Removes the id at `position`, keeping the order of the others.
        void erase( const index_t* position );

        /// Replaces the ids by `count` copies of `id`.
        void assign( index_t count, index_t id );

        /// Replaces the ids by those of [first, last).
        template < typename Iterator >
            requires( !std::is_integral_v< Iterator > )
        void assign( Iterator first, Iterator last )
        {
            FrontalElementList ids( first, last );
            *this = std::move( ids );
        }

        void clear();

        bool operator==( const FrontalElementList& other ) const;

    private:
        template < typename Iterator >
            requires( !std::is_integral_v< Iterator > )
        FrontalElementList( Iterator first, Iterator last )
        {
            for( ; first != last; ++first )
            {
                push_back( static_cast< index_t >( *first ) );
            }
        }

        static constexpr index_t INLINE = 1;
        /// Layout of a heap block: size, capacity, then the ids.
        static constexpr index_t SIZE = 0;
        static constexpr index_t CAPACITY = 1;
        static constexpr index_t IDS = 2;

        static_assert( std::endian::native == std::endian::little,
            "the low word of an address is the first of the two words" );

        [[nodiscard]] bool is_inline() const
        {
            return words_[0] == INLINE;
        }

        [[nodiscard]] index_t* heap() const
        {
            return detail::address_in_words< index_t >( words_.data() );
        }

        void set_heap( index_t* block )
        {
            detail::store_address_in_words( words_.data(), block );
        }

        void release();
        void copy_heap( const FrontalElementList& other );

        alignas( index_t* ) std::array< index_t, 2 > words_{ 0, 0 };
    };

    /// Per local edge of a macro polygon: the elements whose macro path uses
    /// that polygon edge, as three lists in insertion order.
    ///
    /// The macro surface holds a record for every polygon along the macro
    /// paths, so the record is kept to 12 bytes: while every list holds at
    /// most one id, the three ids (or NO_ID for an empty list) sit in place;
    /// once a list needs a second id (or the id NO_ID or HEAP_MARK, which
    /// mark the layout), the record moves its lists to a heap block of three
    /// FrontalElementList, marks its first word and keeps the block's
    /// address in the other two. Records of a million polygons and more fill
    /// that much less memory to touch and to read.
    ///
    /// `info[local]` answers a view of one list: read-only on a const record,
    /// with the FrontalElementList edits on a mutable one. A view reads the
    /// record it was taken from; an edit of the record may leave the
    /// pointers of a read-only view taken before it dangling, as it would
    /// with references into a FrontalElementList.
    class FrontalEdgeInfo
    {
    public:
        /// A read-only view of one list.
        class ConstList
        {
        public:
            ConstList( const index_t* first, const index_t* last )
                : first_( first ), last_( last )
            {
            }

            [[nodiscard]] const index_t* begin() const
            {
                return first_;
            }

            [[nodiscard]] const index_t* end() const
            {
                return last_;
            }

            [[nodiscard]] index_t size() const
            {
                return static_cast< index_t >( last_ - first_ );
            }

            [[nodiscard]] bool empty() const
            {
                return first_ == last_;
            }

            [[nodiscard]] index_t operator[]( index_t position ) const
            {
                return first_[position];
            }

            [[nodiscard]] index_t front() const
            {
                return *first_;
            }

            [[nodiscard]] bool contains( index_t id ) const
            {
                return std::find( first_, last_, id ) != last_;
            }

            bool operator==( const ConstList& other ) const
            {
                return std::equal( first_, last_, other.first_, other.last_ );
            }

        private:
            const index_t* first_;
            const index_t* last_;
        };

        /// A view of one list of a mutable record, with the edits of
        /// FrontalElementList.
        class List
        {
        public:
            List( FrontalEdgeInfo& info, index_t local )
                : info_( &info ), local_( local )
            {
            }

            [[nodiscard]] ConstList view() const
            {
                return std::as_const( *info_ )[local_];
            }

            [[nodiscard]] index_t* begin() const
            {
                return const_cast< index_t* >( view().begin() );
            }

            [[nodiscard]] index_t* end() const
            {
                return const_cast< index_t* >( view().end() );
            }

            [[nodiscard]] index_t size() const
            {
                return view().size();
            }

            [[nodiscard]] bool empty() const
            {
                return view().empty();
            }

            [[nodiscard]] index_t operator[]( index_t position ) const
            {
                return view()[position];
            }

            [[nodiscard]] index_t front() const
            {
                return view().front();
            }

            [[nodiscard]] bool contains( index_t id ) const
            {
                return std::as_const( *info_ ).contains( local_, id );
            }

            void push_back( index_t id )
            {
                info_->push_back( local_, id );
            }

            /// Inserts [first, last) at the end (the only position
            /// supported), which may be a range of this very record.
            template < typename Iterator >
            void insert( const index_t* position, Iterator first, Iterator last )
            {
                (void) position;
                // Copy first: the range may live in this record, which the
                // first push may move to the heap.
                const absl::InlinedVector< index_t, 4 > added( first, last );
                for( const auto id : added )
                {
                    push_back( id );
                }
            }

            /// Removes the id at `position`, keeping the order of the others.
            void erase( const index_t* position )
            {
                info_->erase( local_, position );
            }

            /// Replaces the ids by `count` copies of `id`.
            void assign( index_t count, index_t id )
            {
                clear();
                for( index_t i = 0; i < count; i++ )
                {
                    push_back( id );
                }
            }

            /// Replaces the ids by those of [first, last).
            template < typename Iterator >
                requires( !std::is_integral_v< Iterator > )
            void assign( Iterator first, Iterator last )
            {
                const absl::InlinedVector< index_t, 4 > ids( first, last );
                clear();
                for( const auto id : ids )
                {
                    push_back( id );
                }
            }

            void clear()
            {
                info_->clear( local_ );
            }

        private:
            FrontalEdgeInfo* info_;
            index_t local_;
        };

        FrontalEdgeInfo() = default;
        /// Inline: growing the macro surface copies the empty record for
        /// every polygon added.
        FrontalEdgeInfo( const FrontalEdgeInfo& other ) : words_( other.words_ )
        {
            if( other.is_heap() )
            {
                copy_heap( other );
            }
        }
        FrontalEdgeInfo( FrontalEdgeInfo&& other ) noexcept
            : words_( other.words_ )
        {
            other.words_ = EMPTY_WORDS;
        }
        FrontalEdgeInfo& operator=( const FrontalEdgeInfo& other );
        FrontalEdgeInfo& operator=( FrontalEdgeInfo&& other ) noexcept;
        ~FrontalEdgeInfo()
        {
            if( is_heap() )
            {
                release();
            }
        }

        [[nodiscard]] ConstList operator[]( index_t local ) const
        {
            if( is_heap() )
            {
                const auto& list = ( *heap() )[local];
                return { list.begin(), list.end() };
            }
            const auto* slot = &words_[local];
            return { slot, slot + ( *slot != NO_ID ? 1 : 0 ) };
        }

        [[nodiscard]] List operator[]( index_t local )
        {
            return { *this, local };
        }

        /// Whether none of the three lists holds an id.
        [[nodiscard]] bool empty() const
        {
            if( !is_heap() )
            {
                return words_[0] == NO_ID && words_[1] == NO_ID
                       && words_[2] == NO_ID;
            }
            const auto& lists = *heap();
            return lists[0].empty() && lists[1].empty() && lists[2].empty();
        }

        /// Whether the list of the local edge holds the id; the id kept in
        /// place is compared without building a view.
        [[nodiscard]] bool contains( index_t local, index_t id ) const
        {
            if( !is_heap() )
            {
                return words_[local] == id && id != NO_ID;
            }
            return ( *heap() )[local].contains( id );
        }

        bool operator==( const FrontalEdgeInfo& other ) const;

    private:
        using Lists = std::array< FrontalElementList, 3 >;

        /// words_[0] tells the layout: HEAP_MARK for lists on the heap, whose
        /// block's address is in words_[1] and words_[2], anything else for
        /// the ids in place. No id in place is HEAP_MARK.
        static constexpr index_t HEAP_MARK = NO_ID - 1;
        static constexpr std::array< index_t, 3 > EMPTY_WORDS{ NO_ID, NO_ID,
            NO_ID };

        [[nodiscard]] bool is_heap() const
        {
            return words_[0] == HEAP_MARK;
        }

        [[nodiscard]] Lists* heap() const
        {
            return detail::address_in_words< Lists >( words_.data() + 1 );
        }

        void set_heap( Lists* block )
        {
            words_[0] = HEAP_MARK;
            detail::store_address_in_words( words_.data() + 1, block );
        }

        /// Inline for the usual first id of an empty list.
        void push_back( index_t local, index_t id )
        {
            if( !is_heap() && words_[local] == NO_ID && id < HEAP_MARK )
            {
                words_[local] = id;
                return;
            }
            push_back_slow( local, id );
        }
        void push_back_slow( index_t local, index_t id );
        void erase( index_t local, const index_t* position );
        void clear( index_t local );
        /// Moves the ids in place to a new heap block.
        void move_to_heap();
        void copy_heap( const FrontalEdgeInfo& other );
        void release();

        std::array< index_t, 3 > words_ = EMPTY_WORDS;
    };
    static_assert( sizeof( FrontalEdgeInfo ) == 12 );
    /// How the output covers a macro polygon.
    enum struct FrontalCoverage : index_t
    {
        /// No output triangle covers the polygon yet.
        none = 3,
        /// An output triangle covers the polygon.
        covered = 1,
        /// The polygon is being gathered into a hole piece.
        hole = 2
    };

    /// The FrontalEdgeInfo records of the macro polygons, held only for the
    /// polygons whose edges list an element, and the coverage of every
    /// macro polygon.
    ///
    /// The macro surface grows to millions of polygons on a large remesh,
    /// half of them replaced by later cuts, while only the polygons along
    /// the macro paths of the front list elements. Each polygon therefore
    /// holds one four-byte word in the polygon attribute given: its
    /// FrontalCoverage in the two high bits and the slot of its record in
    /// the others (all ones when its record is empty), so that the default
    /// NO_ID reads as an uncovered polygon without record. The records sit
    /// in a pool of fixed chunks, whose addresses never move: a record read
    /// stays valid while another polygon's record is created. A record that
    /// an edit leaves empty returns its slot to the pool. Which slot a
    /// polygon gets changes no value read.
    ///
    /// The coverage shares the word because the searches of the front ask
    /// for both of the polygons they cross, and a separate table would cost
    /// another four bytes per polygon and another cache miss.
    class FrontalEdgeInfoStore
    {
    public:
        FrontalEdgeInfoStore(
            std::shared_ptr< VariableAttribute< index_t > > words )
            : words_( std::move( words ) )
        {
        }

        /// The polygon's record; the shared empty record when it has none.
        [[nodiscard]] const FrontalEdgeInfo& value( index_t polygon ) const
        {
            const auto slot = words_->value( polygon ) & SLOT_MASK;
            return slot == NO_SLOT ? empty_ : record( slot );
        }

        /// The polygon's coverage.
        [[nodiscard]] FrontalCoverage coverage( index_t polygon ) const
        {
            return static_cast< FrontalCoverage >(
                words_->value( polygon ) >> COVERAGE_SHIFT );
        }

        /// Sets the polygon's coverage; its record is kept.
        void set_coverage( index_t polygon, FrontalCoverage coverage )
        {
            const auto word = words_->value( polygon );
            words_->set_value( polygon,
                ( word & SLOT_MASK )
                    | ( static_cast< index_t >( coverage ) << COVERAGE_SHIFT ) );
        }

        /// The number of polygons the attribute covers.
        [[nodiscard]] index_t size() const
        {
            return words_->size();
        }

        /// The number of polygons the attribute has room for.
        [[nodiscard]] index_t capacity() const
        {
            return words_->capacity();
        }

        /// Asks the processor to start loading the polygon's word.
        void prefetch( index_t polygon ) const
        {
            __builtin_prefetch( &words_->value( polygon ) );
        }

        /// Applies `modifier` (FrontalEdgeInfo&) to the polygon's record,
        /// made empty first when the polygon has none.
        template < typename Modifier >
        void modify_value( index_t polygon, Modifier&& modifier )
        {
            const auto word = words_->value( polygon );
            auto slot = word & SLOT_MASK;
            if( slot == NO_SLOT )
            {
                slot = take_slot();
                words_->set_value( polygon, ( word & ~SLOT_MASK ) | slot );
            }
            auto& info = record( slot );
            modifier( info );
            if( info.empty() )
            {
                release_slot( polygon, slot );
            }
        }

        /// Empties the polygon's record and returns its slot to the pool.
        void clear( index_t polygon )
        {
            const auto slot = words_->value( polygon ) & SLOT_MASK;
            if( slot != NO_SLOT )
            {
                release_slot( polygon, slot );
            }
        }

        /// The number of records in use.
        [[nodiscard]] index_t nb_records() const
        {
            return nb_slots_ - static_cast< index_t >( free_slots_.size() );
        }

    private:
        static constexpr index_t CHUNK_BITS = 12;
        static constexpr index_t CHUNK_SIZE = index_t{ 1 } << CHUNK_BITS;
        static constexpr index_t COVERAGE_SHIFT = 30;
        static constexpr index_t SLOT_MASK = ( index_t{ 1 } << COVERAGE_SHIFT ) - 1;
        /// The slot bits of a polygon without record.
        static constexpr index_t NO_SLOT = SLOT_MASK;
        static_assert( ( NO_ID & SLOT_MASK ) == NO_SLOT
                       && ( NO_ID >> COVERAGE_SHIFT )
                              == static_cast< index_t >( FrontalCoverage::none ) );

        [[nodiscard]] FrontalEdgeInfo& record( index_t slot ) const
        {
            return chunks_[slot >> CHUNK_BITS][slot & ( CHUNK_SIZE - 1 )];
        }

        /// Returns the slot of the polygon's record, emptied, to the pool.
        void release_slot( index_t polygon, index_t slot )
        {
            record( slot ) = FrontalEdgeInfo{};
            free_slots_.push_back( slot );
            words_->set_value( polygon, words_->value( polygon ) | NO_SLOT );
        }

        index_t take_slot()
        {
            if( !free_slots_.empty() )
            {
                const auto slot = free_slots_.back();
                free_slots_.pop_back();
                return slot;
            }
            if( nb_slots_ == NO_SLOT )
            {
                throw_pool_full();
            }
            if( nb_slots_ == chunks_.size() * CHUNK_SIZE )
            {
                chunks_.push_back(
                    std::make_unique< FrontalEdgeInfo[] >( CHUNK_SIZE ) );
            }
            return nb_slots_++;
        }

        [[noreturn]] static void throw_pool_full();

        std::shared_ptr< VariableAttribute< index_t > > words_;
        std::vector< std::unique_ptr< FrontalEdgeInfo[] > > chunks_;
        std::vector< index_t > free_slots_;
        index_t nb_slots_{ 0 };
        FrontalEdgeInfo empty_;
    };
} // namespace orvane::internal
