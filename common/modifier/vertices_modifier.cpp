/*
 * Keeps the vertex map of the mesh modifiers and the helpers that compare edges, triangles and
 * vertex cycles through it. The map sends each vertex merged away by an edit to the vertex that
 * replaced it. updated_vertex follows chains of merges and shortens them as it goes.
 * update_vertex_map adds merges and logs new keys, bumping a generation counter whenever the log
 * stops covering the map. The detail helpers store items in a canonical form (sorted vertices, or
 * a rotated and oriented cycle) and translate both sides through the map before comparing, while
 * ActiveFlags shares one boolean activity attribute per attribute manager, counted so only the
 * last holder deletes it.
 */
#include <common/modifier/vertices_modifier.hpp>

#include <algorithm>
#include <mutex>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/variable_attribute.hpp>

namespace orvane
{
    namespace
    {
        // Sorting makes vertex order irrelevant: {4, 2} and {2, 4} both become {2, 4}.
        template < std::size_t N >
        std::array< index_t, N > sorted( std::array< index_t, N > vertices )
        {
            std::sort( vertices.begin(), vertices.end() );
            return vertices;
        }

        // Translates before sorting, since a merge can change the order: with 5 merged into 1, {3,
        // 5} becomes {1, 3}.
        template < std::size_t N >
        std::array< index_t, N > translated_sorted(
            std::array< index_t, N > vertices, VerticesModifier& modifier )
        {
            for( auto& vertex : vertices )
            {
                vertex = modifier.updated_vertex( vertex );
            }
            return sorted( vertices );
        }

        // The cycle counterpart of translated_sorted: rotation and direction are fixed only after
        // translation, for the same reason.
        VertexCycle translated_canonical(
            VertexCycle cycle, VerticesModifier& modifier )
        {
            for( auto& vertex : cycle )
            {
                vertex = modifier.updated_vertex( vertex );
            }
            return detail::canonical_cycle( std::move( cycle ) );
        }

        /// Whether a stored item has the same canonical form as `item`.
        /// The canonical forms go through the modifier's map, so items made
        /// equal by merges match.
        template < typename Item, typename Canonical >
        bool contains_canonical( const std::vector< Item >& items,
            Item item,
            const Canonical& canonical )
        {
            // An empty list returns before canonical runs, so the modifier's map is not compressed
            // then.
            if( items.empty() )
            {
                return false;
            }
            // Nothing is cached: each stored item is canonicalized again on every call, since the
            // map can change between calls.
            const auto target = canonical( std::move( item ) );
            return std::any_of( items.begin(), items.end(),
                [&target, &canonical](
                    const Item& stored ) { return canonical( stored ) == target; } );
        }

        template < typename Item >
        void push_if_absent( std::vector< Item >& items, Item item )
        {
            // Exact comparison, so duplicates are caught only between items already in the same
            // canonical form.
            if( std::find( items.begin(), items.end(), item ) == items.end() )
            {
                items.push_back( std::move( item ) );
            }
        }

        // Stable removal of the items one of whose translated vertices is
        // `vertex`: every vertex of every item is translated, so the
        // modifier's map is compressed along the way.
        template < typename Item >
        void remove_with_vertex( std::vector< Item >& items,
            index_t vertex,
            VerticesModifier& modifier )
        {
            std::erase_if( items, [vertex, &modifier]( const Item& item ) {
                bool found{ false };
                for( const auto stored : item )
                {
                    if( modifier.updated_vertex( stored ) == vertex )
                    {
                        found = true;
                    }
                }
                return found;
            } );
        }
    } // namespace

    namespace
    {
        // Number of live ActiveFlags per attribute manager. Modifiers of
        // different meshes are created on several threads at once, hence
        // the lock.
        class ActiveFlagsHolders
        {
        public:
            // Keyed by the manager's address: two modifiers on one mesh share one count and one
            // attribute.
            static void add( const AttributeManager& manager )
            {
                const std::lock_guard< std::mutex > locking{ mutex() };
                holders()[&manager]++;
            }

            /// Whether the removed holder was the last one of the manager.
            static bool remove( const AttributeManager& manager )
            {
                const std::lock_guard< std::mutex > locking{ mutex() };
                auto& counts = holders();
                const auto found = counts.find( &manager );
                if( found == counts.end() )
                {
                    // An unknown manager counts as having no other holder, so the caller deletes
                    // the attribute.
                    return true;
                }
                // Another holder still uses the attribute, which must stay.
                if( --found->second > 0 )
                {
                    return false;
                }
                counts.erase( found );
                return true;
            }

        private:
            // Function-local statics are built on first use, which the language makes thread-safe,
            // so the lock and the map exist before any holder is counted, whatever the order of
            // static initialization.
            static std::mutex& mutex()
            {
                static std::mutex holders_mutex;
                return holders_mutex;
            }

            static absl::flat_hash_map< const AttributeManager*, index_t >&
                holders()
            {
                static absl::flat_hash_map< const AttributeManager*, index_t >
                    counts;
                return counts;
            }
        };
    } // namespace

    namespace internal
    {
        // True is passed as the attribute's default; a second holder on the same manager finds the
        // first one's attribute and shares its values.
        ActiveFlags::ActiveFlags( AttributeManager& manager )
            : manager_( manager ),
              attribute_(
                  manager.find_or_create_attribute< VariableAttribute, bool >(
                      ACTIVE_ATTRIBUTE_NAME, true, AttributeProperties{} ) )
        {
            ActiveFlagsHolders::add( manager_ );
        }

        ActiveFlags::~ActiveFlags()
        {
            // Only the last holder deletes the attribute, so a modifier destroyed earlier cannot
            // remove flags another one still reads.
            if( ActiveFlagsHolders::remove( manager_ ) )
            {
                manager_.delete_attribute( ACTIVE_ATTRIBUTE_NAME );
            }
        }
    } // namespace internal

    VerticesModifier::VerticesModifier() = default;

    VerticesModifier::VerticesModifier( VerticesModifier&& ) noexcept = default;

    VerticesModifier& VerticesModifier::operator=(
        VerticesModifier&& ) noexcept = default;

    VerticesModifier::~VerticesModifier() = default;

    // Follows the chain of merges to its end and points every walked entry at that end. Example:
    // with 1→4 and 4→6, updated_vertex(1) walks 4 then 6, rewrites both entries to 6 and returns
    // 6, so the next lookup of 1 takes one find.
    index_t VerticesModifier::updated_vertex( index_t vertex )
    {
        // Most edits merge no vertex: skip the hash of the lookup then.
        if( vertex_map_.empty() )
        {
            return vertex;
        }
        auto entry = vertex_map_.find( vertex );
        if( entry == vertex_map_.end() )
        {
            return vertex;
        }
        // Values of a flat_hash_map stay in place while nothing is inserted,
        // so the entries of the walk can be rewritten through pointers.
        absl::InlinedVector< index_t*, 3 > walked;
        walked.push_back( &entry->second );
        auto result = entry->second;
        while( true )
        {
            const auto next = vertex_map_.find( result );
            if( next == vertex_map_.end() )
            {
                break;
            }
            walked.push_back( &next->second );
            result = next->second;
        }
        for( auto* value : walked )
        {
            *value = result;
        }
        return result;
    }

    // Each merged vertex maps directly to new_vertex; chains through earlier targets are left for
    // updated_vertex to shorten. Example: with 3→5 stored, merging {3, 7} into 8 rewrites 3→8 and
    // clears the log, then inserts 7→8 and logs 7, so the log ends as [7].
    void VerticesModifier::update_vertex_map(
        index_t new_vertex, absl::Span< const index_t > merged_vertices )
    {
        for( const auto merged : merged_vertices )
        {
            // An entry from a vertex to itself would make every later
            // lookup of that vertex walk forever.
            if( merged == new_vertex )
            {
                continue;
            }
            const auto [entry, inserted] =
                vertex_map_.try_emplace( merged, new_vertex );
            if( inserted )
            {
                // The log lists, in insertion order, the keys added since it was last cleared.
                vertex_map_log_.push_back( merged );
            }
            else if( entry->second != new_vertex )
            {
                // The vertices that read as the old target keep reading as
                // it: the log cannot say which vertices changed.
                entry->second = new_vertex;
                vertex_map_log_.clear();
                vertex_map_generation_++;
            }
        }
    }

    // Empties map and log together and moves the generation, as every change that empties the log
    // does.
    void VerticesModifier::clear_vertex_map()
    {
        vertex_map_.clear();
        vertex_map_log_.clear();
        vertex_map_generation_++;
    }

    // Returns a copy, so later merges or compressions by updated_vertex do not alter the saved
    // map.
    absl::flat_hash_map< index_t, index_t > VerticesModifier::saved_vertex_map() const
    {
        return vertex_map_;
    }

    // The log cannot describe the restored map, so it is emptied and the generation moves.
    void VerticesModifier::restore_vertex_map(
        absl::flat_hash_map< index_t, index_t > saved )
    {
        vertex_map_ = std::move( saved );
        vertex_map_log_.clear();
        vertex_map_generation_++;
    }

    namespace detail
    {
        // Picks one representative for all rotations and both directions of a cycle: start at the
        // smallest vertex, then go toward its smaller neighbour. Example: {5, 2, 7, 3} rotates to
        // {2, 7, 3, 5}; since 7 > 5 the tail is reversed, giving {2, 5, 3, 7}.
        VertexCycle canonical_cycle( VertexCycle cycle )
        {
            // With fewer than two vertices there is no rotation or direction to fix.
            if( cycle.size() < 2 )
            {
                return cycle;
            }
            // min_element returns the first occurrence of the smallest value.
            std::rotate( cycle.begin(),
                std::min_element( cycle.begin(), cycle.end() ), cycle.end() );
            if( cycle[1] > cycle.back() )
            {
                std::reverse( cycle.begin() + 1, cycle.end() );
            }
            return cycle;
        }

        // Stored sorted but untranslated; contains_remapped_edge translates both sides at lookup.
        void add_unique_edge( std::vector< std::array< index_t, 2 > >& edges,
            std::array< index_t, 2 > edge )
        {
            push_if_absent( edges, sorted( edge ) );
        }

        bool contains_remapped_edge(
            const std::vector< std::array< index_t, 2 > >& edges,
            std::array< index_t, 2 > edge,
            VerticesModifier& modifier )
        {
            return contains_canonical( edges, edge,
                [&modifier]( const std::array< index_t, 2 >& item ) {
                    return translated_sorted( item, modifier );
                } );
        }

        void remove_edges_with_vertex(
            std::vector< std::array< index_t, 2 > >& edges,
            index_t vertex,
            VerticesModifier& modifier )
        {
            remove_with_vertex( edges, vertex, modifier );
        }

        void add_unique_triangle(
            std::vector< std::array< index_t, 3 > >& triangles,
            std::array< index_t, 3 > triangle )
        {
            // Stored sorted, as for edges, so any order of the three vertices gives one entry.
            push_if_absent( triangles, sorted( triangle ) );
        }

        bool contains_remapped_triangle(
            const std::vector< std::array< index_t, 3 > >& triangles,
            std::array< index_t, 3 > triangle,
            VerticesModifier& modifier )
        {
            return contains_canonical( triangles, triangle,
                [&modifier]( const std::array< index_t, 3 >& item ) {
                    return translated_sorted( item, modifier );
                } );
        }

        void add_unique_cycle(
            std::vector< VertexCycle >& cycles, VertexCycle cycle )
        {
            push_if_absent( cycles, canonical_cycle( std::move( cycle ) ) );
        }

        // The new cycles are compared as given, without canonical_cycle, so they match stored ones
        // only when already canonical.
        void add_unique_cycles( std::vector< VertexCycle >& cycles,
            const std::vector< VertexCycle >& new_cycles )
        {
            for( const auto& cycle : new_cycles )
            {
                push_if_absent( cycles, cycle );
            }
        }

        bool contains_remapped_cycle( const std::vector< VertexCycle >& cycles,
            VertexCycle cycle,
            VerticesModifier& modifier )
        {
            return contains_canonical( cycles, std::move( cycle ),
                [&modifier]( VertexCycle item ) {
                    return translated_canonical( std::move( item ), modifier );
                } );
        }

        void remove_cycles_with_vertex( std::vector< VertexCycle >& cycles,
            index_t vertex,
            VerticesModifier& modifier )
        {
            remove_with_vertex( cycles, vertex, modifier );
        }

        // Gives every entry of a merged vertex the new vertex and the union of their values,
        // keeping non-NO_ID values in first-seen order. Example: entries {2: [7]} and {5: [NO_ID,
        // 9]} merged into 11 both become {11: [7, 9]}. The entries are not combined, so several
        // entries may then share new_vertex.
        void merge_vertex_entries( std::vector< VertexEntry >& entries,
            index_t new_vertex,
            absl::Span< const index_t > merged_vertices )
        {
            absl::InlinedVector< std::size_t, 4 > collected;
            for( std::size_t e = 0; e < entries.size(); e++ )
            {
                if( std::find( merged_vertices.begin(), merged_vertices.end(),
                        entries[e].vertex )
                    != merged_vertices.end() )
                {
                    collected.push_back( e );
                }
            }
            if( collected.empty() )
            {
                return;
            }
            absl::InlinedVector< index_t, 4 > merged_values;
            for( const auto e : collected )
            {
                for( const auto value : entries[e].values )
                {
                    if( value != NO_ID
                        && std::find( merged_values.begin(),
                               merged_values.end(), value )
                               == merged_values.end() )
                    {
                        merged_values.push_back( value );
                    }
                }
            }
            if( merged_values.empty() )
            {
                // When no collected entry had a value, each gets a single NO_ID rather than an
                // empty list.
                merged_values.push_back( NO_ID );
            }
            for( const auto e : collected )
            {
                entries[e].vertex = new_vertex;
                entries[e].values = merged_values;
            }
        }
    } // namespace detail
} // namespace orvane
