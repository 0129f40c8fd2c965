/*
 * Judges how much of a conflict zone's resolution took, and empties a resolution that must leave
 * the meshes as they are. zone_status counts the zone's distinct polygon and edge indices against
 * the distinct left-over indices that the zone also holds. keep_zone_unchanged clears every piece,
 * joined pair and given-back triangle, but keeps each mesh's entry and the left-overs.
 */
#include <explicit/component_resolution.hpp>

#include <absl/container/flat_hash_set.h>

namespace
{
    using orvane::index_t;
    using orvane::internal::ProblematicElements;

    /// The distinct indices of `lists` that `zone` holds for the same uuid.
    std::size_t count_listed( const ProblematicElements::ElementLists& lists,
        const ProblematicElements::ElementLists& zone )
    {
        std::size_t count{ 0 };
        for( const auto& [mesh, elements] : lists )
        {
            const auto zone_elements = zone.find( mesh );
            if( zone_elements == zone.end() )
            {
                continue;
            }
            // The zone's indices for this uuid go into a set once, so each left-over index is
            // checked without scanning the list; `seen` makes a repeated report count once.
            const absl::flat_hash_set< index_t > in_zone{
                zone_elements->second.begin(), zone_elements->second.end()
            };
            absl::flat_hash_set< index_t > seen;
            for( const auto element : elements )
            {
                if( in_zone.contains( element ) && seen.insert( element ).second )
                {
                    count++;
                }
            }
        }
        return count;
    }

    std::size_t count_distinct( const ProblematicElements::ElementLists& lists )
    {
        std::size_t count{ 0 };
        for( const auto& entry : lists )
        {
            // A set per uuid drops indices that the zone lists more than once.
            count += absl::flat_hash_set< index_t >{ entry.second.begin(),
                entry.second.end() }
                         .size();
        }
        return count;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        int zone_status(
            const ProblematicElements& left_over, const ProblematicElements& zone )
        {
            // An index reported that the zone does not hold still means the
            // zone was not resolved completely.
            if( left_over.count() == 0 )
            {
                return 2;
            }
            const auto nb_insertable =
                count_distinct( zone.surfaces ) + count_distinct( zone.lines );
            const auto nb_failed = count_listed( left_over.surfaces, zone.surfaces )
                                   + count_listed( left_over.lines, zone.lines );
            // For example, 4 zone polygons with left-over indices {2, 2, 9}, where 9 is not in the
            // zone, give nb_failed 1, so the status is 1. A zone with no polygon or edge gets 0
            // here, since 0 >= 0.
            return nb_failed >= nb_insertable ? 0 : 1;
        }

        void keep_zone_unchanged( ComponentResolution& resolution )
        {
            for( auto& entry : resolution.extracted.surfaces )
            {
                entry.second.clear();
            }
            for( auto& entry : resolution.extracted.curves )
            {
                // The builder refers to the mesh: it goes first.
                entry.second.builder.reset();
                entry.second.mesh.reset();
            }
            // With no pieces left, no joined polygon has a replacement to follow.
            resolution.joined_polygons.clear();
            resolution.given_back.clear();
            resolution.status = 0;
        }
    } // namespace internal
} // namespace orvane
