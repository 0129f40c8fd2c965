#pragma once

#include <utility>
#include <vector>

#include <openorvane/basic/types.hpp>

namespace orvane
{
    namespace detail
    {
        /// The rows an array held when recording started, each saved at its
        /// first change: undoing writes them back, and cutting the array to
        /// its size at the start removes the rows appended since, so that
        /// the cost follows the number of rows changed and not the size of
        /// the array.
        ///
        /// Only rows below the size at the start are saved; the owner of the
        /// array cuts it back to that size itself.
        template < typename Row >
        class RowUndoLog
        {
        public:
            /// Starts recording over an array of `size` rows; what was
            /// recorded before is dropped.
            void start( index_t size )
            {
                forget_saved();
                if( touched_.size() < size )
                {
                    touched_.resize( size, false );
                }
                size_ = size;
            }

            /// Stops recording and frees the log.
            void stop()
            {
                saved_ = {};
                touched_ = {};
                size_ = 0;
            }

            /// The number of rows when recording started.
            [[nodiscard]] index_t size() const
            {
                return size_;
            }

            /// Whether the row must be saved before it changes: it existed
            /// at the start and was not saved yet.
            [[nodiscard]] bool needs_saving( index_t row ) const
            {
                return row < size_ && !touched_[row];
            }

            void save( index_t row, Row value )
            {
                touched_[row] = true;
                saved_.emplace_back( row, std::move( value ) );
            }

            /// Calls restore( row, Row&& ) for every saved row, then records
            /// again from the same start.
            template < typename Restore >
            void undo( Restore&& restore )
            {
                for( auto& [row, value] : saved_ )
                {
                    restore( row, std::move( value ) );
                }
                forget_saved();
            }

        private:
            void forget_saved()
            {
                for( const auto& entry : saved_ )
                {
                    touched_[entry.first] = false;
                }
                saved_.clear();
            }

        private:
            index_t size_{ 0 };
            // One flag per row below size_; only the saved rows are set, so
            // that forgetting them costs what was saved.
            std::vector< bool > touched_;
            std::vector< std::pair< index_t, Row > > saved_;
        };
    } // namespace detail
} // namespace orvane
