#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/mesh_records.hpp>
#include <openorvane/model/component.hpp>

namespace orvane
{
    class BRep;
    class BRepGeometricModifier;
    struct BRepComponentMeshEdges;
    template < index_t dimension >
    class Surface;

    namespace internal
    {
        /// Keeps the surfaces of a model from meeting where they must not
        /// while their meshes are edited one edit at a time: tells whether a
        /// vertex move, an edge collapse or an edge flip would make a
        /// triangle that meets a live triangle of any surface beyond their
        /// common unique vertices (a fold or a crossing, or the same
        /// triangle twice) where none of the triangles it replaces did,
        /// decided with exact predicates, and follows the accepted edits.
        ///
        /// The live triangles are found through a grid of cells; a triangle
        /// is listed in every cell its box has covered since it was made, so
        /// that the cells of its present box always list it. Every edit made
        /// while the guard lives must be told to it (vertex_moved after a
        /// move, polygons_added after an edit that makes triangles). Not for
        /// use by several threads at once.
        class SurfaceCrossingGuard
        {
        public:
            SurfaceCrossingGuard( const BRep& model, BRepGeometricModifier& modifier );

            /// Whether moving the unique vertex to the point makes a crossing.
            [[nodiscard]] bool move_makes_crossing(
                index_t unique_vertex, const Point< 3 >& point ) const;

            /// Whether collapsing the model edge at the point makes one.
            [[nodiscard]] bool collapse_makes_crossing(
                const BRepComponentMeshEdges& edges, const Point< 3 >& point ) const;

            /// Whether flipping the inner edge of the surface makes one.
            [[nodiscard]] bool flip_makes_crossing(
                const Surface< 3 >& surface, const PolygonEdge& edge ) const;

            /// Lists the triangles around the moved unique vertex where they
            /// now lie.
            void vertex_moved( index_t unique_vertex );

            /// Lists the triangles made since the last call.
            void polygons_added();

        private:
            struct Entry
            {
                index_t surface;
                index_t polygon;
                friend bool operator==( const Entry&, const Entry& ) = default;
                friend auto operator<=>( const Entry&, const Entry& ) = default;
            };

            /// A triangle an edit would make, or one it replaces: vertex ids
            /// (unique vertices; the vertex an edit makes has the id
            /// nb_unique_vertices), points, and for a made triangle the
            /// replaced triangle it comes from.
            struct Preview
            {
                std::array< index_t, 3 > vertices;
                std::array< const Point< 3 >*, 3 > points;
                index_t origin{ NO_ID };
            };

            using CellKey = std::array< std::int64_t, 3 >;

            [[nodiscard]] bool makes_crossing( const std::vector< Preview >& created,
                const std::vector< Entry >& replaced ) const;
            [[nodiscard]] index_t vertex_id( index_t surface, index_t vertex ) const;
            [[nodiscard]] Preview live_triangle( index_t surface, index_t polygon ) const;
            [[nodiscard]] bool is_active( index_t surface, index_t polygon ) const;
            [[nodiscard]] std::vector< Entry > listed_near( const BoundingBox< 3 >& box ) const;
            [[nodiscard]] index_t surface_index( const Surface< 3 >& surface ) const;
            /// The corners of the unique vertex on every surface, each with
            /// the index of its surface.
            [[nodiscard]] std::vector< std::pair< index_t, PolygonVertex > > surface_corners(
                index_t unique_vertex ) const;
            /// Calls `visit` with the key of every cell the box covers.
            template < typename Visit >
            void for_each_cell( const BoundingBox< 3 >& box, const Visit& visit ) const;
            void list( index_t surface, index_t polygon );

        private:
            const BRep& model_;
            BRepGeometricModifier& modifier_;
            std::vector< const Surface< 3 >* > surfaces_;
            /// The component id of each surface, asked once: every triangle
            /// read names its vertices through it.
            std::vector< ComponentID > component_ids_;
            /// Position in surfaces_ by surface uuid.
            absl::flat_hash_map< uuid, index_t > indices_;
            /// Per surface, the polygons listed so far (those before it).
            std::vector< index_t > nb_listed_;
            double cell_size_{ 1. };
            absl::flat_hash_map< CellKey, std::vector< Entry > > cells_;
        };
    } // namespace internal
} // namespace orvane
