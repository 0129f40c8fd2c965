#pragma once

#include <openorvane/basic/types.hpp>

#include <explicit/modeler_meshes.hpp>

namespace orvane
{
    namespace internal
    {
        class ConflictGraph;

        /// Farthest a vertex is moved onto another surface by
        /// snap_close_sheets.
        inline constexpr double CLOSE_SHEET_SNAP_DISTANCE = 4 * GLOBAL_EPSILON;

        /// Brings together surfaces that pass a little over 1e-6 from each
        /// other where the graph's polygons are: such near misses are
        /// neither apart enough for the insertion of a zone to keep them
        /// apart nor close enough for it to merge them. Each vertex of the
        /// graph's polygons, and each vertex of another surface's polygon
        /// that comes within CLOSE_SHEET_SNAP_DISTANCE of one of them, is
        /// moved to the closest point of the nearest polygon of another
        /// surface when that polygon is farther than 1e-6 and no farther
        /// than CLOSE_SHEET_SNAP_DISTANCE. A vertex within 1e-6 of a
        /// polygon of another surface, of a curve edge or of a point set
        /// stays where it is: it already meets them. The vertices are taken
        /// one after the other (by surface, then vertex index), each
        /// against the surfaces as the earlier moves left them. Returns the
        /// number of vertices moved.
        index_t snap_close_sheets( const ModelerMeshes& meshes, const ConflictGraph& graph );
    } // namespace internal
} // namespace orvane
