#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <openorvane/basic/types.hpp>

#include <common/modifier/vertices_modifier.hpp>

namespace orvane
{
    namespace internal
    {
        struct BackgroundSolidTrackedElements;

        /// Hashed view of the tracked lists of an edit context, keyed by
        /// the vertices their entries read as today (through the
        /// modifier's vertex map), so that asking whether a vertex, edge or
        /// triangle is tracked costs the same whatever the lengths of the
        /// lists.
        ///
        /// The lists stay the reference: entries appended to them are taken
        /// in at the next `sync`, and merges recorded by the modifier since
        /// the last `sync` re-key only the entries holding a merged vertex
        /// (read from the modifier's vertex map log). Entries leave the
        /// lists only through `remove_with_vertex`, which edits both. A
        /// list changed in any other way must be announced with
        /// `invalidate_vertices` (tracked vertices) or is detected and
        /// rebuilt (edges and triangles are only ever appended to).
        class TrackedElementsIndex
        {
        public:
            /// Brings the index up to date with the lists and the vertex map.
            void sync( const BackgroundSolidTrackedElements& tracked,
                VerticesModifier& modifier );

            /// Whether some tracked vertex reads as `vertex` (call `sync`
            /// first).
            [[nodiscard]] bool has_vertex( index_t vertex );

            /// Whether some tracked edge reads as the pair read through the
            /// vertex map (call `sync` first).
            [[nodiscard]] bool has_edge( index_t a, index_t b );

            /// Whether some tracked triangle reads as the triple read through
            /// the vertex map (call `sync` first).
            [[nodiscard]] bool has_facet( index_t a, index_t b, index_t c );

            /// Erases from the lists, keeping the order of the others, the
            /// edges and triangles one of whose vertices reads as `vertex`.
            void remove_with_vertex( BackgroundSolidTrackedElements& tracked,
                index_t vertex,
                VerticesModifier& modifier );

            /// The tracked vertices may have been changed in any way.
            void invalidate_vertices()
            {
                vertices_valid_ = false;
            }

            /// Entries of a list compared through the vertex map: the
            /// stored entries (as in the list) with their current keys, the
            /// number of stored entries per key, and, per current vertex,
            /// the stored entries whose key holds it (stale members are
            /// skipped when read).
            template < typename Stored >
            struct RemappedEntries
            {
                struct Slot
                {
                    Stored key;
                    std::uint32_t count{ 0 };
                };
                absl::flat_hash_map< Stored, Slot > slots;
                absl::flat_hash_map< Stored, std::uint32_t > keys;
                absl::flat_hash_map< index_t, std::vector< Stored > > buckets;
                std::size_t absorbed{ 0 };

                void clear();
                void add( const Stored& stored, VerticesModifier& modifier );
                void rekey_vertex( index_t merged, VerticesModifier& modifier );
                /// Drops the entries whose key holds `vertex`; returns them.
                absl::flat_hash_set< Stored > take_vertex( index_t vertex );
                /// Takes in the entries appended to the list since the last
                /// call; false when the list lost entries some other way
                /// (the index must then be rebuilt).
                [[nodiscard]] bool absorb(
                    const std::vector< Stored >& list, VerticesModifier& modifier );
            };

        private:
            void rebuild( const BackgroundSolidTrackedElements& tracked,
                VerticesModifier& modifier );

            void rebuild_vertices( const std::vector< index_t >& vertices,
                VerticesModifier& modifier );

            VerticesModifier* modifier_{ nullptr };
            std::uint64_t generation_{ 0 };
            std::size_t log_position_{ 0 };
            bool vertices_valid_{ false };
            absl::flat_hash_map< index_t, std::uint32_t > vertices_;
            std::size_t absorbed_vertices_{ 0 };
            RemappedEntries< std::array< index_t, 2 > > edges_;
            RemappedEntries< VertexCycle > facets_;
        };
    } // namespace internal
} // namespace orvane
