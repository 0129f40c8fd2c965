#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/basic/uuid.hpp>

#include <explicit/component_resolution.hpp>
#include <explicit/surface_polygon_simplifier.hpp>

namespace orvane
{
    namespace internal
    {
        class BackgroundSolid;
        class BackgroundSolidInserter;

        /// Resolves one conflict zone locally: a size field from the points
        /// of the zone's polygons and edges, a tetrahedral solid of its box
        /// refined to it, the insertion of the zone's polygons (surface by
        /// surface), then of the polygons outside the zone around the
        /// vertices that insertion put onto another surface more than 1e-6
        /// away (unless `state.conflicts` puts them in another zone; they
        /// count as the zone's), then of its edges (curve by curve), the
        /// extraction and simplification of the conformal pieces of every
        /// current mesh.
        /// A failed insertion run goes to `left_over` and the next run still
        /// happens. Reads the current meshes only: their edges must have been
        /// enabled beforehand, so that zones may run side by side. Throws
        /// OpenOrvaneException "[ModelerMetric::build] No point added" for a
        /// zone of point-set vertices only, and lets every other failure of
        /// the metric, the solid, the insertion or the extraction through.
        ComponentResolution resolve_component(
            const ModelerState& state, const ProblematicElements& zone );

        /// Per surface uuid, pairs of a zone polygon and the polygon whose
        /// piece stands for it (see join_input_polygon_pieces).
        using JoinedPolygons =
            absl::flat_hash_map< uuid, std::vector< std::pair< index_t, index_t > > >;

        /// Makes the zone's polygons of one surface that are pieces of the
        /// same input polygon (equal "mesh_element_origin" lists) and share
        /// edges one polygon of the solid's provenance: their records on the
        /// solid's facets and vertices name the smallest polygon of each
        /// such group. The edges between the pieces carry no input
        /// provenance, so the extraction and the simplification treat the
        /// group as one patch, as they treat the input polygon in the first
        /// pass. Polygons whose insertion failed (`left_over`) are not
        /// joined. Returns the joined polygons with the polygon that stands
        /// for them.
        JoinedPolygons join_input_polygon_pieces( BackgroundSolid& solid,
            const ModelerState& state,
            const ProblematicElements& zone,
            const ProblematicElements& left_over );

        /// Inserts the zone's polygons, surface by surface in list order;
        /// returns the polygons not inserted per surface uuid.
        absl::flat_hash_map< uuid, std::vector< index_t > > insert_component_surfaces(
            BackgroundSolidInserter& inserter,
            const ModelerState& state,
            const ProblematicElements& zone );

        /// Inserts the zone's edges, curve by curve in list order; returns the
        /// edges not inserted per curve uuid.
        absl::flat_hash_map< uuid, std::vector< index_t > > insert_component_curves(
            BackgroundSolidInserter& inserter,
            const ModelerState& state,
            const ProblematicElements& zone );

        /// The pieces of every current mesh in the solid, curves and
        /// surfaces simplified; with Contacts::kept the surfaces keep the
        /// points where they meet. The pieces are handed out without what
        /// only their simplification used (release_simplification_state).
        ExtractedMeshes extract_meshes( const BackgroundSolid& solid,
            const ModelerState& state,
            SurfacePolygonSimplifier::Contacts contacts =
                SurfacePolygonSimplifier::Contacts::simplified );

        /// Whether the zone lists polygons and the surface pieces give
        /// back, on every surface, the triangles of the zone's polygons at
        /// their points (in any order, each triangle's corners in any
        /// order): the zone's resolution then changed none of its
        /// polygons, and the next conflict search would find it again.
        /// The triangles of the zone's polygons (see ZoneTriangles).
        ZoneTriangles zone_triangles( const ModelerState& state, const ProblematicElements& zone );

        bool gives_back_zone( const ExtractedMeshes& extracted,
            const ModelerState& state,
            const ProblematicElements& zone );
    } // namespace internal
} // namespace orvane
