#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>

#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/mesh_records.hpp>

namespace orvane
{
    class BRep;
    class BRepGeometricModifier;
    template < index_t dimension >
    class Line;
    template < index_t dimension >
    class Surface;
    template < typename Model >
    class RemeshingData;

    namespace internal
    {
        struct RepairSide;

        /// Finds and repairs the defects between the remeshed surfaces of a
        /// remeshing run: surfaces crossing each other, and surfaces holding
        /// the same model edge inside one of them. Every new vertex comes
        /// from the input model (input surfaces for inner edges and single
        /// triangles, input lines for border edges), and every edit goes
        /// through the output model's geometric modifier.
        ///
        /// Construction builds the caches: an empty input-tree slot per
        /// output surface and line, a tree per output surface, and for every
        /// input surface the list of input surfaces whose boxes, enlarged by
        /// the metric, meet its own (possibly empty). Every input surface
        /// starts flagged for checking.
        ///
        /// Used by one thread once built; the trees are cached without lock.
        class RepairBRepSurfaces
        {
        public:
            /// Rethrows the first failure of the set-up jobs.
            explicit RepairBRepSurfaces( RemeshingData< BRep >& data );
            ~RepairBRepSurfaces();

            RepairBRepSurfaces( const RepairBRepSurfaces& ) = delete;
            RepairBRepSurfaces& operator=( const RepairBRepSurfaces& ) = delete;

            /// Puts back onto its input surface every one-triangle surface
            /// bounding a block that has fewer than four boundary triangles
            /// in all: its triangle is split at the input point found along
            /// its normal (or the closest input point).
            void repair_small_blocks();

            /// Checks every flagged input surface against its candidates and
            /// repairs what it finds. True when something changed, so that
            /// another pass is needed.
            bool repair_pass();

            /// Repairs the output surface of the input surface against the
            /// output surfaces of its candidates; true when a defect was
            /// found. Throws OpenOrvaneException "[RepairBRepSurfaces::
            /// repair_surface] Too many surface repair occurs" when a pair
            /// still needs repairs after its ninth iteration.
            bool repair_surface( const Surface< 3 >& input_surface );

            /// The tree over the triangles of the output surface's input
            /// surface, built on first use.
            const AABBTree< 3 >& input_surface_tree( const Surface< 3 >& output_surface );

            /// The tree over the edges of the output line's input line,
            /// built on first use.
            const AABBTree< 3 >& input_line_tree( const Line< 3 >& output_line );

            /// The input line of an output line, with the edges of the part
            /// of it between its edges closest to `start` and `end`.
            struct InputLinePart
            {
                const Line< 3 >& input_line;
                std::vector< index_t > edges;
            };

            /// The part of the output line's input line between its edges
            /// closest to the two points; nothing when the line's tree finds
            /// no edge.
            [[nodiscard]] std::optional< InputLinePart > input_line_part(
                const Line< 3 >& output_line, const Point< 3 >& start, const Point< 3 >& end );

            /// The tree over the output surface's own triangles, rebuilt when
            /// stale.
            const AABBTree< 3 >& output_surface_tree( const Surface< 3 >& output_surface );

            /// Marks the output surface as changed: its tree goes stale and
            /// its input surface is checked in the next pass.
            void surface_changed( const uuid& output_surface );

            /// The projection of the edge's barycentre onto the closest
            /// triangle of the side's input surface, and that triangle.
            [[nodiscard]] std::pair< Point< 3 >, index_t > closest_input_point(
                const RepairSide& side, const PolygonEdge& edge );

            /// The triangle beside the edge (its own, then the one across
            /// it) that faces against the input surface near the edge's
            /// ends, if any. Nothing when the input normals there cancel.
            [[nodiscard]] std::optional< index_t > inverted_triangle(
                const Surface< 3 >& output_surface, const PolygonEdge& edge );

            /// Whether splitting the model edge at the point spoils no
            /// triangle of any surface that does not already face against
            /// its input surface.
            [[nodiscard]] bool is_split_acceptable( const Surface< 3 >& output_surface,
                const PolygonEdge& edge,
                const Point< 3 >& point );

            /// Whether splitting the edge of the output surface at the
            /// point (in every component the modifier splits it in) would
            /// make a triangle that meets a live triangle of its own surface
            /// or of a surface near it (a candidate of one of the split
            /// surfaces) beyond their common unique vertices, where none of
            /// the triangles it replaces did: a new fold or crossing,
            /// decided with exact predicates. The triangles of other
            /// surfaces that hold the same inner edge, which the split
            /// leaves, are not tested: they are the shared edge a repair
            /// removes from both sides.
            [[nodiscard]] bool split_makes_crossing( const Surface< 3 >& output_surface,
                const PolygonEdge& edge,
                const Point< 3 >& point );

            /// The same for swapping the inner edge of the output surface
            /// (the other surfaces' copies of the edge are not tested
            /// either).
            [[nodiscard]] bool swap_makes_crossing(
                const Surface< 3 >& output_surface, const PolygonEdge& edge );

            /// The point, meant to split the inner edge, moved out of the
            /// band between each line edge of the two triangles beside the
            /// edge and its input line. A remeshed line edge is a chord of
            /// its input line: where the input line bulges towards the
            /// edge's triangle, a point between the chord and the input line
            /// lies beyond the real line, where surfaces crossing at a
            /// grazing angle along that line lie the other way round, so
            /// the triangles of a vertex put there cross the other surface.
            /// Such a point is moved, across the chord towards the triangle,
            /// as far beyond the input line as the input line is from the
            /// chord there (measured in the plane through the point across
            /// the chord, within a quarter of the chord's length of it), then
            /// projected back onto the input surface. The point is returned
            /// unchanged when no band holds it.
            [[nodiscard]] Point< 3 > clear_of_input_lines(
                const RepairSide& side, const PolygonEdge& edge, const Point< 3 >& point );

            /// Where the input line of the border edge crosses the edge's
            /// median plane, first along the part of the line between the
            /// input edges closest to the edge's ends. Nothing when no edge
            /// of that part crosses it. Throws OpenOrvaneException
            /// "[RepairIntersetion] More than one Line found on border, not
            /// implemented yet" unless exactly one line holds the edge.
            [[nodiscard]] std::optional< Point< 3 > > line_split_point(
                const RepairSide& side, const PolygonEdge& edge );

            /// The side of an output surface, with the given edges.
            [[nodiscard]] RepairSide make_side(
                const Surface< 3 >& output_surface, std::vector< PolygonEdge > edges );

            /// Whether the output surface's triangle is live.
            [[nodiscard]] bool is_triangle_active(
                const Surface< 3 >& output_surface, index_t triangle );

            [[nodiscard]] const BRep& input() const
            {
                return input_;
            }

            [[nodiscard]] BRep& output()
            {
                return output_;
            }

            [[nodiscard]] BRepGeometricModifier& modifier()
            {
                return modifier_;
            }

            /// The input surfaces checked against the given one (input ids).
            [[nodiscard]] const std::vector< uuid >& candidate_surfaces(
                const uuid& input_surface ) const;

        private:
            /// A triangle an edit would make: its vertices as
            /// crossing_vertex_id gives them (the new vertex has the id
            /// nb_unique_vertices), their points, and the replaced triangle
            /// it comes from (its position in the replaced list).
            struct PreviewTriangle
            {
                std::array< index_t, 3 > vertices;
                std::array< const Point< 3 >*, 3 > points;
                index_t origin;
            };

            /// The id under which the crossing tests know a surface vertex.
            [[nodiscard]] index_t crossing_vertex_id(
                const Surface< 3 >& surface, index_t vertex ) const;

            /// Whether a created triangle meets another created triangle
            /// (unless their replaced triangles met already) or a live
            /// triangle of the surfaces of the replaced triangles or of their
            /// candidates, other than the replaced and the ignored ones, that
            /// no replaced triangle meets. Meeting includes being the same
            /// triangle.
            [[nodiscard]] bool edit_makes_crossing( absl::Span< const PreviewTriangle > created,
                absl::Span< const std::pair< uuid, index_t > > replaced,
                absl::Span< const std::pair< uuid, index_t > > ignored );

            /// The triangles of the other surfaces that hold the model edge
            /// of the surface's edge, as (surface, triangle), sorted.
            [[nodiscard]] std::vector< std::pair< uuid, index_t > > other_copies(
                const Surface< 3 >& output_surface, const PolygonEdge& edge ) const;

            void find_candidate_surfaces();
            void build_output_surface_trees();
            void add_line_tree_entries();
            void snap_single_triangle_surface( const Surface< 3 >& output_surface );
            void split_single_triangle(
                const Surface< 3 >& output_surface, const Point< 3 >& point );
            const Surface< 3 >& input_surface_of( const Surface< 3 >& output_surface ) const;

        private:
            RemeshingData< BRep >& data_;
            const BRep& input_;
            BRep& output_;
            BRepGeometricModifier& modifier_;
            ProgressLogger logger_;
            absl::flat_hash_map< uuid, std::optional< AABBTree< 3 > > > input_surface_trees_;
            absl::flat_hash_map< uuid, std::optional< AABBTree< 3 > > > output_surface_trees_;
            absl::flat_hash_map< uuid, std::optional< AABBTree< 3 > > > input_line_trees_;
            absl::flat_hash_map< uuid, std::vector< uuid > > candidate_surfaces_;
            absl::flat_hash_map< uuid, bool > surfaces_to_check_;
        };

        /// Calls `pass` while it reports a change, at most ten times. Throws
        /// OpenOrvaneException "[RepairBRepSurfaces::repair] Too many surface
        /// repair occurs" when the tenth pass still reports one; a run that
        /// settles on its tenth pass succeeds.
        void repeat_surface_repair_passes( const std::function< bool() >& pass );

        /// The surface-intersection repair stage of a remeshing run: the
        /// small blocks first, then the passes, then the output model's
        /// clean-up.
        void repair_surfaces( RemeshingData< BRep >& data );
    } // namespace internal
} // namespace orvane
