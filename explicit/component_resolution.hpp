#pragma once

#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/basic/uuid.hpp>

#include <explicit/extracted_meshes.hpp>
#include <explicit/modeler_meshes.hpp>
#include <explicit/problematic_elements.hpp>

namespace orvane
{
    namespace internal
    {
        /// What the resolution of one conflict zone hands to the integration:
        /// the conformal pieces extracted for every current mesh, the zone's
        /// polygons and edges whose insertion failed, and the zone status.
        struct ComponentResolution
        {
            ExtractedMeshes extracted;
            ProblematicElements left_over;
            /// Per surface uuid, the zone's polygons that were extracted as
            /// part of another polygon's piece, each with that polygon: they
            /// are replaced when it is.
            absl::flat_hash_map< uuid, std::vector< std::pair< index_t, index_t > > >
                joined_polygons;
            /// 2: nothing left over; 0: none of the zone's polygons and edges
            /// was inserted; 1: some were.
            int status{ 0 };
            /// The zone's triangles when its pieces gave them back unchanged
            /// (status 2), else empty.
            ZoneTriangles given_back;
        };

        /// The status of a zone from what was left over. Only the zone's
        /// polygons and edges are inserted, so they alone are counted: a
        /// zone whose every polygon and edge failed is 0 even when it also
        /// holds point-set vertices, and a left-over index counts once
        /// however often an insertion run reports it.
        int zone_status(
            const ProblematicElements& left_over, const ProblematicElements& zone );

        /// Drops the zone's pieces, so that its integration leaves the
        /// current meshes as they are, and sets its status to 0 (no
        /// progress). The pieces of every mesh keep their (empty) entry and
        /// `left_over` is kept.
        void keep_zone_unchanged( ComponentResolution& resolution );
    } // namespace internal
} // namespace orvane
