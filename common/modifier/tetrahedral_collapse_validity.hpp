#pragma once

#include <array>
#include <optional>

#include <absl/container/fixed_array.h>
#include <absl/types/span.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/mesh_records.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

// Tests run before an edge collapse of a tetrahedral solid. A collapse is
// accepted when every tetrahedron that survives it stays positive and when it
// keeps the topology: the border facets around the edge form one run without
// mixing the two ends' sides, and the two ends satisfy the link condition
// (every common neighbour of the ends, and every pair of vertices forming a
// triangle with each end, shares a tetrahedron with the edge; on the border,
// every vertex joined to both ends by border edges forms a border facet with
// the edge, or an ear with it that the collapse removes). The merged vertex's
// tetrahedra then stay connected through facets, and so do those of every
// other vertex.

namespace orvane
{
    /// Border information of an edge one of whose ends lies on the border:
    /// per polyhedron around the edge (polyhedra_around_edge order), whether
    /// its facet opposite end 0, and its facet opposite end 1, lie on the
    /// border; and whether the edge itself lies on the border.
    struct EdgeBorderFacets
    {
        explicit EdgeBorderFacets( std::size_t nb_polyhedra )
            : flags( nb_polyhedra, std::array< bool, 2 >{ false, false } )
        {
        }

        absl::FixedArray< std::array< bool, 2 >, 128 > flags;
        bool edge_on_border{ false };
    };

    /// True when collapsing the edge into a vertex at the point keeps every
    /// surviving tetrahedron positive and keeps the topology.
    [[nodiscard]] bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
        const PolyhedronFacetEdge& edge,
        const Point< 3 >& point );

    /// True when collapsing the edge (an index of the solid's edge table)
    /// onto its end `kept_end` (0 or 1), the merged vertex taking that end's
    /// point, keeps every surviving tetrahedron positive and keeps the
    /// topology. Throws std::bad_optional_access when no polyhedron holds the
    /// edge once the geometric test has passed.
    [[nodiscard]] bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
        index_t edge,
        local_index_t kept_end );

    namespace detail
    {
        /// True when a border facet of one of the tetrahedra holds the
        /// vertex they are around: is_vertex_on_border over a star already
        /// walked (facet f of a tetrahedron is opposite its local vertex f).
        [[nodiscard]] bool is_star_on_border(
            const SolidMesh< 3 >& solid, const PolyhedraAroundVertex& around );

        /// True when collapsing the edge would break the topology. When an
        /// end lies on the border: an inner edge whose two ends both lie on
        /// the border breaks it, and so do mixed or separate runs of border
        /// facets around the edge. Then the link condition decides, and for
        /// an edge on the border, a vertex joined to both ends by border
        /// edges without forming a border facet with the edge breaks it,
        /// unless a tetrahedron of the edge holding it is an ear (its facets
        /// opposite both ends on the border).
        [[nodiscard]] bool collapse_edge_breaks_topology(
            const TetrahedralSolid< 3 >& solid, const PolyhedronFacetEdge& edge );

        /// As above, for a caller that already holds the polyhedra around the
        /// edge's ends: `around` must be polyhedra_around_vertex of the facet
        /// edge's first and second vertex, in that order, on the current
        /// solid.
        [[nodiscard]] bool collapse_edge_breaks_topology(
            const TetrahedralSolid< 3 >& solid,
            const PolyhedronFacetEdge& edge,
            std::array< PolyhedraAroundVertex, 2 > around );

        /// The border facets around the edge; nothing when neither end lies
        /// on the border.
        [[nodiscard]] std::optional< EdgeBorderFacets > edge_border_facets(
            const TetrahedralSolid< 3 >& solid, const PolyhedronFacetEdge& edge );

        /// True when, around the edge, a polyhedron whose only border facet
        /// is opposite end 0 and one whose only border facet is opposite end
        /// 1 both occur (scanning from the first polyhedron's flags).
        [[nodiscard]] bool breaks_border_facet_pattern(
            absl::Span< const std::array< bool, 2 > > flags );

        /// True when the polyhedra around the edge that do not have both
        /// border facets form more than one run, or, for an inner edge, when
        /// the first polyhedron has both border facets and the last does not.
        [[nodiscard]] bool breaks_border_facet_runs(
            absl::Span< const std::array< bool, 2 > > flags, bool edge_on_border );

        /// True when a common neighbour of the edge's ends shares no
        /// tetrahedron with both ends, or when two vertices form a triangle
        /// with each end but no tetrahedron with the edge.
        [[nodiscard]] bool breaks_link_condition(
            const TetrahedralSolid< 3 >& solid, const PolyhedronFacetEdge& edge );
    } // namespace detail
} // namespace orvane
