#pragma once

#include <array>
#include <memory>
#include <set>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/basic/uuid.hpp>

namespace orvane
{
    template < index_t dimension >
    class TriangulatedSurface;
    template < index_t dimension >
    class EdgedCurve;
    template < index_t dimension >
    class PointSet;

    namespace internal
    {
        class ConflictGraph;

        /// The meshes one build works on, borrowed from the modeler's lists
        /// (list order kept). They are edited in place, so the pointers stay
        /// valid for the whole build.
        struct ModelerMeshes
        {
            std::vector< TriangulatedSurface< 3 >* > surfaces;
            std::vector< EdgedCurve< 3 >* > curves;
            std::vector< PointSet< 3 >* > point_sets;
        };

        /// The meshes of the three lists, borrowed in list order.
        inline ModelerMeshes borrowed_meshes(
            absl::Span< const std::unique_ptr< TriangulatedSurface< 3 > > > surfaces,
            absl::Span< const std::unique_ptr< EdgedCurve< 3 > > > curves,
            absl::Span< const std::unique_ptr< PointSet< 3 > > > point_sets )
        {
            ModelerMeshes meshes;
            for( const auto& surface : surfaces )
            {
                meshes.surfaces.push_back( surface.get() );
            }
            for( const auto& curve : curves )
            {
                meshes.curves.push_back( curve.get() );
            }
            for( const auto& points : point_sets )
            {
                meshes.point_sets.push_back( points.get() );
            }
            return meshes;
        }

        /// The modeler's current meshes as it owns them, in list order.
        struct ModelerState
        {
            absl::Span< const std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            absl::Span< const std::unique_ptr< EdgedCurve< 3 > > > curves;
            absl::Span< const std::unique_ptr< PointSet< 3 > > > point_sets;
            /// Per surface uuid, whether each vertex is also a vertex of
            /// another surface (ConflictGraph::meeting_vertices); null when
            /// unknown.
            const absl::flat_hash_map< uuid, std::vector< bool > >* meeting_vertices{ nullptr };
            /// The zones whose resolution gave back their own triangles in
            /// an earlier pass (ZoneTriangles); null when not tracked.
            const std::set< std::vector< std::array< double, 10 > > >* given_back{ nullptr };
            /// The pass's conflict graph: its polygons are in zones. Null
            /// when unknown, every polygon outside a zone then being free
            /// for it to take in.
            const ConflictGraph* conflicts{ nullptr };
        };

        /// The triangles of a zone's polygons: per polygon the position of
        /// its surface in the list, then its corners' coordinates, corners
        /// in increasing order; the polygons in increasing order.
        using ZoneTriangles = std::vector< std::array< double, 10 > >;
    } // namespace internal
} // namespace orvane
