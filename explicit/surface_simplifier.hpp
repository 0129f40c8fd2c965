#pragma once

#include <array>
#include <deque>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/mesh/mesh_records.hpp>

#include <common/modifier/triangle_preview.hpp>
#include <common/modifier/triangulated_surface_modifier.hpp>

#include <explicit/extracted_meshes.hpp>

namespace orvane
{
    namespace internal
    {
        class BackgroundProvenance;

        /// Coarsens one extracted patch by edge collapses and repairs what
        /// the collapses leave by edge swaps, without losing provenance: a
        /// vertex that stands for an input vertex never moves, the border
        /// stays, points of input curves stay on them, and no edge between
        /// triangles of different input polygons is swapped away.
        ///
        /// Every edit goes through the modifier, which keeps replaced
        /// triangles as inactive cells until the caller cleans the patch;
        /// the modifier and the patch must outlive the simplifier.
        class SurfaceSimplifier
        {
        public:
            /// A queued edge and the stamp it was queued with. An entry is
            /// current while its stamp is the edge's stamp in `stamps`.
            using Entry = std::pair< PolygonEdge, unsigned >;
            using Queue = std::deque< Entry >;
            /// Triangles already swapped away in one pass, as sorted vertex
            /// triples.
            using Tried = std::vector< std::array< index_t, 3 > >;

            SurfaceSimplifier( const BackgroundProvenance& provenance,
                ExtractedSurface& surface,
                TriangulatedSurfaceModifier< 3 >& modifier );

            // Collapse rules

            /// Flag i set: the edge may not collapse onto its end i (that
            /// is, its end 1 - i must stay where it is).
            [[nodiscard]] std::array< bool, 2 > fixed_ends( const PolygonEdge& edge ) const;

            /// Whether collapsing `moved` onto `kept` would break the patch
            /// once the vertices of one background vertex are joined back
            /// (pieces of a patch that touch at a vertex are edited with a
            /// vertex each there): a triangle would hold two of them, or a
            /// background vertex next to both ends would not be an apex of
            /// the edge (the link condition on joined vertices).
            [[nodiscard]] bool breaks_joined_patch( index_t moved, index_t kept ) const;

            /// Whether the background vertices of the two vertices, one of
            /// which has copies, are already joined by an edge: a swap that
            /// makes that edge would give the joined patch twin edges.
            [[nodiscard]] bool creates_joined_edge( index_t v0, index_t v1 ) const;

            /// Whether every input curve edge that both background vertices
            /// lie on is listed on the patch edge.
            [[nodiscard]] bool keeps_common_curve_edges(
                index_t edge, index_t moved, index_t kept ) const;

            /// Whether every input polygon that both background vertices lie
            /// on is listed around the patch edge.
            [[nodiscard]] bool keeps_common_polygons(
                index_t edge, index_t moved, index_t kept ) const;

            /// The triangles around the edge's ends, with the moving end
            /// placed on end `kept_end` (0 or 1).
            [[nodiscard]] TrianglePreviews< 3 > collapse_preview(
                const PolygonEdge& edge, local_index_t kept_end ) const;

            /// Whether collapsing the edge onto its end `kept_end` would turn a
            /// triangle of the moving end into a sliver (smallest height at
            /// most 1e-6) that no swap across one of its edges mends (a swap
            /// giving two triangles higher than 1e-6 that face as the pair
            /// they replace): the integration would delete such a sliver and
            /// open a gap in the surface.
            [[nodiscard]] bool leaves_lasting_sliver(
                const PolygonEdge& edge, local_index_t kept_end ) const;

            /// Whether the triangle of `polygon` on `vertices` (patch
            /// vertices, at their current points) brings a side within 1e-6
            /// of another surface where that surface passes through the
            /// opposite corner: the side would then lie against the other
            /// surface with no vertex of the two there, which the next
            /// conflict search finds as a contact. The other surface is seen
            /// through the background facets around the corner that lie on
            /// no input surface of the polygon, those holding an end of the
            /// side left out, and so are those holding `removed`, the
            /// background vertex a collapse removes (NO_ID for none): the
            /// patches that hold a background vertex keep or remove it
            /// together, so where the collapse stands the other surface's
            /// triangles on that vertex go too. Left in, they would refuse
            /// every collapse along a line the two surfaces share within
            /// 1e-6 (close sheets), and the vertex kept, pinned in the other
            /// surface, could leave there a needle no insertion resolves.
            [[nodiscard]] bool touches_other_surface_at_corner( index_t polygon,
                const std::array< index_t, 3 >& vertices,
                index_t removed = NO_ID ) const;

            /// Whether a new triangle of swapping the edge
            /// touches_other_surface_at_corner.
            [[nodiscard]] bool swap_touches_other_surface( const PolygonEdge& edge ) const;

            /// Collapses the edge onto its vertex `kept`: the new vertex
            /// takes its place and provenance, and the edges around it are
            /// queued again with raised stamps.
            void collapse_onto( const PolygonEdge& edge, index_t kept );

            /// Which collapses leaving a sliver (a triangle that is not one
            /// of the collapsed edge's, smallest height at most 1e-6) the
            /// collapse pass puts back like refused ones: none, those
            /// leaving a sliver no swap mends (leaves_lasting_sliver), or
            /// all of them.
            enum struct SliverRule
            {
                allowed,
                refuse_lasting,
                refuse_all
            };

            void set_sliver_rule( SliverRule rule )
            {
                sliver_rule_ = rule;
            }

            /// From now on, the patch vertices of these background vertices
            /// stay where they are, like vertices that stand for an input
            /// vertex. The set must outlive the simplifier.
            void pin_vertices( const absl::flat_hash_set< index_t >& background_vertices )
            {
                pinned_ = &background_vertices;
            }

            // Collapse pass

            /// Queues once every edge of the active polygons that may
            /// collapse onto at least one of its ends.
            void collect_collapsible_edges();

            /// Collapses queued edges while the rules allow. Returns whether
            /// another cycle is worth running.
            bool collapse_edges();

            // Repairs

            /// Removes degenerate triangles by swapping non-feature edges. No
            /// swap makes a sliver, turns a triangle over or makes one touch
            /// another surface at a corner (touches_other_surface_at_corner).
            void remove_degenerate_polygons();

            /// Final pass: swaps non-feature edges whose swap makes both
            /// triangles more than 1 % larger than the smaller old one.
            void swap_edges();

            bool repair_degenerate_polygon(
                index_t polygon, std::deque< index_t >& queue, Tried& tried );

            /// Makes blocked collapses possible by swaps. Returns whether a
            /// swap was made: entries it gives up on leave the patch as it
            /// is.
            bool unlock_blocked_collapses( Queue queue );

            /// Swaps an edge around a link vertex that blocks a collapse.
            /// Throws OpenOrvaneException when the collapse would pinch the
            /// border.
            std::pair< std::array< index_t, 2 >, bool > unlock_topological_invalidity(
                const SurfaceOperationReport& report,
                const std::array< index_t, 2 >& edge_vertices,
                Tried& tried );

            std::pair< std::array< index_t, 2 >, bool > try_unlock_swap(
                const PolygonEdge& edge, Tried& tried );

            /// Gives the patch the edge between two of its vertices by
            /// swapping, one after the other, the edges that cross the segment
            /// between them (an edge crossed at a convex pair of triangles
            /// first). Every swapped pair and both ends lie on one plane:
            /// exactly, or within a tenth of the tolerance (where the solid
            /// joined nearly parallel sheets, its points lie some 1e-8 off
            /// one plane; a swap there moves the surface by no more than
            /// that). Returns false, with the patch possibly
            /// swapped in part, when a crossed edge is a feature edge, a
            /// vertex lies on the segment, the segment leaves the patch or
            /// its flat part, or the swaps do not end.
            bool recover_flat_edge( index_t from, index_t to );

            /// Whether the edge lies between two triangles of the same input
            /// polygons, every facet seen around it on just these polygons:
            /// inside one region where polygons of several surfaces overlap
            /// (is_feature_edge counts such an edge, once edges merged into
            /// it, as one where several polygons meet).
            [[nodiscard]] bool lies_inside_one_overlap( const PolygonEdge& edge ) const;

            /// A border edge, an edge between triangles of different input
            /// polygons, an edge on an input curve, or an edge where several
            /// input polygons meet.
            [[nodiscard]] bool is_feature_edge( const PolygonEdge& edge ) const;

            /// Whether swapping the edge would bring the new triangle that
            /// leaves one of the edge's ends within 1e-6 of an edge that
            /// another surface runs from that end: where two surfaces meet
            /// at a grazing angle, the edges leaving their common vertex stay
            /// within 1e-6 of each other for a while, and a triangle passing
            /// by that vertex would be in conflict with the other surface.
            [[nodiscard]] bool swap_nears_meeting_surface( const PolygonEdge& edge ) const;

            [[nodiscard]] bool have_different_components(
                index_t polygon, index_t other ) const;

            /// The two new triangles of a swap take the provenance of the
            /// swapped edge's polygon.
            void copy_polygon_origins( const SurfaceSwapEdgeInfo& swap );

            [[nodiscard]] const Queue& queue() const
            {
                return queue_;
            }

        private:
            [[nodiscard]] index_t background_vertex( index_t vertex ) const;

            [[nodiscard]] index_t patch_edge(
                const std::array< index_t, 2 >& vertices ) const;

            [[nodiscard]] index_t apex( const PolygonEdge& edge ) const;

            [[nodiscard]] bool has_copies( index_t vertex ) const;

            /// The vertices of the vertex's background vertex: its copies,
            /// or the vertex alone.
            [[nodiscard]] absl::Span< const index_t > joined_vertices(
                const index_t& vertex ) const;

            /// Whether a triangle of the patch joins the background vertices
            /// of the three vertices.
            [[nodiscard]] bool has_joined_triangle(
                index_t v0, index_t v1, index_t v2 ) const;

            /// The background vertices next to any vertex of the vertex's
            /// background vertex, those of `moved` and `kept` left out;
            /// sorted.
            [[nodiscard]] std::vector< index_t > joined_neighbours(
                index_t vertex, index_t moved, index_t kept ) const;

            void update_edge_components( absl::Span< const EdgeMerge > merges );

            void put_back( const Entry& entry, std::size_t& put_back_count );

            const BackgroundProvenance& provenance_;
            ExtractedSurface& surface_;
            const TriangulatedSurface< 3 >& mesh_;
            TriangulatedSurfaceModifier< 3 >& modifier_;
            Queue queue_;
            absl::flat_hash_map< PolygonEdge, unsigned > stamps_;
            /// The vertices of each background vertex that has several in
            /// the patch, kept current through the collapses.
            absl::flat_hash_map< index_t, std::vector< index_t > > copies_;
            SliverRule sliver_rule_{ SliverRule::allowed };
            const absl::flat_hash_set< index_t >* pinned_{ nullptr };
            /// The facets around a background vertex that lie on an input
            /// polygon, and how far their vertices reach from it.
            struct CornerFacets
            {
                std::vector< index_t > facets;
                double reach{ 0. };
            };
            [[nodiscard]] const CornerFacets& corner_facets( index_t corner ) const;
            /// corner_facets of the background vertices asked so far.
            mutable absl::flat_hash_map< index_t, CornerFacets > corner_facets_;
        };
    } // namespace internal
} // namespace orvane
