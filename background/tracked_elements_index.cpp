/*
 * Keeps counted lookups of the tracked vertices, edges and facets under their current vertex ids,
 * as VerticesModifier maps merged vertices onto other ids. sync replays the vertex-map log entries
 * not yet seen, rekeying only the entries that hold a merged vertex. It then takes in items
 * appended to the tracked lists since the last call. It rebuilds everything when the modifier or
 * its generation changes, or when a list no longer matches what was taken in.
 */
#include <background/tracked_elements_index.hpp>

#include <algorithm>

#include <background/background_solid_edit_context.hpp>

namespace
{
    using orvane::index_t;

    std::array< index_t, 2 > current_key(
        const std::array< index_t, 2 >& edge, orvane::VerticesModifier& modifier )
    {
        const auto a = modifier.updated_vertex( edge[0] );
        const auto b = modifier.updated_vertex( edge[1] );
        // Both ends are mapped and then sorted, so an edge and its reverse share a key: {9, 4}
        // with 9 mapped to 2 becomes {2, 4}.
        return a < b ? std::array< index_t, 2 >{ a, b } : std::array< index_t, 2 >{ b, a };
    }

    orvane::VertexCycle current_key(
        const orvane::VertexCycle& cycle, orvane::VerticesModifier& modifier )
    {
        orvane::VertexCycle key;
        for( const auto vertex : cycle )
        {
            key.push_back( modifier.updated_vertex( vertex ) );
        }
        return orvane::detail::canonical_cycle( std::move( key ) );
    }

    template < typename Key >
    bool holds( const Key& key, index_t vertex )
    {
        return std::find( key.begin(), key.end(), vertex ) != key.end();
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        template < typename Stored >
        void TrackedElementsIndex::RemappedEntries< Stored >::clear()
        {
            slots.clear();
            keys.clear();
            buckets.clear();
            absorbed = 0;
        }

        template < typename Stored >
        void TrackedElementsIndex::RemappedEntries< Stored >::add(
            const Stored& stored, VerticesModifier& modifier )
        {
            // slots holds each distinct stored value with its multiplicity and key. keys counts
            // every stored occurrence per key, so two stored values merged onto one key count
            // twice.
            auto [slot, inserted] = slots.try_emplace( stored );
            slot->second.count++;
            if( !inserted )
            {
                // A duplicate only adds to the counts, because its key and buckets were set on
                // first insertion.
                keys[slot->second.key]++;
                return;
            }
            slot->second.key = current_key( stored, modifier );
            const auto& key = slot->second.key;
            keys[key]++;
            for( std::size_t i = 0; i < key.size(); i++ )
            {
                // Each distinct vertex of the key gets one bucket entry, so an edge collapsed to
                // {7, 7} is listed once under 7.
                if( std::find( key.begin(), key.begin() + i, key[i] ) == key.begin() + i )
                {
                    buckets[key[i]].push_back( stored );
                }
            }
        }

        template < typename Stored >
        void TrackedElementsIndex::RemappedEntries< Stored >::rekey_vertex(
            index_t merged, VerticesModifier& modifier )
        {
            const auto bucket = buckets.find( merged );
            if( bucket == buckets.end() )
            {
                return;
            }
            const auto members = std::move( bucket->second );
            buckets.erase( bucket );
            for( const auto& stored : members )
            {
                const auto slot = slots.find( stored );
                // Buckets are filtered when read: an entry listed under this vertex may since have
                // been taken, or rekeyed away from the vertex.
                if( slot == slots.end() || !holds( slot->second.key, merged ) )
                {
                    continue;
                }
                auto& key = slot->second.key;
                const auto old_count = keys.find( key );
                // The whole multiplicity moves from the old key to the new one. An old key left at
                // zero is erased so that has_edge and has_facet stop finding it.
                old_count->second -= slot->second.count;
                if( old_count->second == 0 )
                {
                    keys.erase( old_count );
                }
                auto new_key = current_key( stored, modifier );
                keys[new_key] += slot->second.count;
                for( std::size_t i = 0; i < new_key.size(); i++ )
                {
                    const auto vertex = new_key[i];
                    // Vertices already in the old key still list the entry, so only newly gained
                    // vertices get it, once each.
                    if( !holds( key, vertex )
                        && std::find( new_key.begin(), new_key.begin() + i, vertex )
                               == new_key.begin() + i )
                    {
                        buckets[vertex].push_back( stored );
                    }
                }
                key = std::move( new_key );
            }
        }

        template < typename Stored >
        absl::flat_hash_set< Stored >
            TrackedElementsIndex::RemappedEntries< Stored >::take_vertex( index_t vertex )
        {
            absl::flat_hash_set< Stored > taken;
            const auto bucket = buckets.find( vertex );
            if( bucket == buckets.end() )
            {
                return taken;
            }
            const auto members = std::move( bucket->second );
            buckets.erase( bucket );
            for( const auto& stored : members )
            {
                const auto slot = slots.find( stored );
                if( slot == slots.end() || !holds( slot->second.key, vertex ) )
                {
                    continue;
                }
                const auto count = keys.find( slot->second.key );
                count->second -= slot->second.count;
                if( count->second == 0 )
                {
                    keys.erase( count );
                }
                // The whole slot goes, whatever its multiplicity, matching remove_with_vertex,
                // which erases every copy of the value from the tracked list.
                slots.erase( slot );
                taken.insert( stored );
            }
            return taken;
        }

        template < typename Stored >
        bool TrackedElementsIndex::RemappedEntries< Stored >::absorb(
            const std::vector< Stored >& list, VerticesModifier& modifier )
        {
            // Taking in assumes the list only grew at its end. A shorter list, or a last-absorbed
            // item no longer held, returns false, and sync then rebuilds.
            if( list.size() < absorbed
                || ( absorbed > 0 && !slots.contains( list[absorbed - 1] ) ) )
            {
                return false;
            }
            for( ; absorbed < list.size(); absorbed++ )
            {
                add( list[absorbed], modifier );
            }
            return true;
        }

        void TrackedElementsIndex::rebuild_vertices(
            const std::vector< index_t >& vertices, VerticesModifier& modifier )
        {
            vertices_.clear();
            for( const auto vertex : vertices )
            {
                // Counts are per current id: two tracked vertices merged into one give a count of
                // 2.
                vertices_[modifier.updated_vertex( vertex )]++;
            }
            absorbed_vertices_ = vertices.size();
            vertices_valid_ = true;
        }

        void TrackedElementsIndex::rebuild(
            const BackgroundSolidTrackedElements& tracked, VerticesModifier& modifier )
        {
            modifier_ = &modifier;
            generation_ = modifier.vertex_map_generation();
            // Keys are computed from the present mapping, so log entries already recorded need no
            // replay.
            log_position_ = modifier.vertex_map_log().size();
            rebuild_vertices( tracked.vertices, modifier );
            edges_.clear();
            facets_.clear();
            // Both lists start from nothing: taking them in cannot fail.
            static_cast< void >( edges_.absorb( tracked.edges, modifier ) );
            static_cast< void >( facets_.absorb( tracked.facets, modifier ) );
        }

        void TrackedElementsIndex::sync(
            const BackgroundSolidTrackedElements& tracked, VerticesModifier& modifier )
        {
            // A different modifier, or a new generation of its vertex map, leaves the stored keys
            // unusable, so the index starts over.
            if( modifier_ != &modifier
                || generation_ != modifier.vertex_map_generation() )
            {
                rebuild( tracked, modifier );
                return;
            }
            const auto& log = modifier.vertex_map_log();
            for( ; log_position_ < log.size(); log_position_++ )
            {
                const auto merged = log[log_position_];
                if( const auto count = vertices_.find( merged ); count != vertices_.end() )
                {
                    const auto moved = count->second;
                    vertices_.erase( count );
                    // The count moves onto the vertex now standing for the merged one and adds to
                    // any count already there: {5: 2, 3: 1} with 5 mapped to 3 becomes {3: 3}.
                    vertices_[modifier.updated_vertex( merged )] += moved;
                }
                edges_.rekey_vertex( merged, modifier );
                facets_.rekey_vertex( merged, modifier );
            }
            // A shorter vertex list is recounted from scratch, which leaves the following loop
            // nothing to take in.
            if( !vertices_valid_ || tracked.vertices.size() < absorbed_vertices_ )
            {
                rebuild_vertices( tracked.vertices, modifier );
            }
            for( ; absorbed_vertices_ < tracked.vertices.size(); absorbed_vertices_++ )
            {
                vertices_[modifier.updated_vertex( tracked.vertices[absorbed_vertices_] )]++;
            }
            if( !edges_.absorb( tracked.edges, modifier )
                || !facets_.absorb( tracked.facets, modifier ) )
            {
                rebuild( tracked, modifier );
            }
        }

        bool TrackedElementsIndex::has_vertex( index_t vertex )
        {
            // The id is not mapped here, while vertices_ holds current ids.
            return vertices_.contains( vertex );
        }

        bool TrackedElementsIndex::has_edge( index_t a, index_t b )
        {
            // An empty table answers false without mapping the ends; the mapping uses the modifier
            // recorded by the last rebuild.
            return !edges_.keys.empty()
                   && edges_.keys.contains(
                       current_key( std::array< index_t, 2 >{ a, b }, *modifier_ ) );
        }

        bool TrackedElementsIndex::has_facet( index_t a, index_t b, index_t c )
        {
            return !facets_.keys.empty()
                   && facets_.keys.contains( current_key( VertexCycle{ a, b, c }, *modifier_ ) );
        }

        void TrackedElementsIndex::remove_with_vertex( BackgroundSolidTrackedElements& tracked,
            index_t vertex,
            VerticesModifier& modifier )
        {
            // Syncing first brings keys and buckets up to date, so take_vertex finds every entry
            // that now holds the vertex.
            sync( tracked, modifier );
            const auto edges = edges_.take_vertex( vertex );
            if( !edges.empty() )
            {
                std::erase_if( tracked.edges,
                    [&edges]( const std::array< index_t, 2 >& edge ) {
                        return edges.contains( edge );
                    } );
                // Every remaining item is still held in slots, so the shortened list counts as
                // fully taken in and the next absorb does not rebuild.
                edges_.absorbed = tracked.edges.size();
            }
            const auto facets = facets_.take_vertex( vertex );
            if( !facets.empty() )
            {
                std::erase_if( tracked.facets, [&facets]( const VertexCycle& facet ) {
                    return facets.contains( facet );
                } );
                facets_.absorbed = tracked.facets.size();
            }
        }

        template struct TrackedElementsIndex::RemappedEntries< std::array< index_t, 2 > >;
        template struct TrackedElementsIndex::RemappedEntries< VertexCycle >;
    } // namespace internal
} // namespace orvane
