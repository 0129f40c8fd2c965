#pragma once

#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/compact_list.hpp>
#include <openorvane/basic/mapping.hpp>
#include <openorvane/basic/variable_attribute.hpp>

#include <explicit/component_resolution.hpp>
#include <explicit/modeler_meshes.hpp>
#include <explicit/problematic_elements.hpp>

namespace orvane
{
    namespace internal
    {
        /// The provenance of a current element: the indices of the elements
        /// of its mesh as it was added that it derives from. Almost every
        /// list holds one index, which the list keeps in its own word.
        using ElementOriginList = CompactList< index_t >;

        /// Name of the provenance attribute of current polygons and edges.
        inline constexpr const char* ELEMENT_ORIGIN_ATTRIBUTE = "mesh_element_origin";

        /// The pass status after a zone of status `zone`: the first zone's
        /// status (from 3, no zone yet), kept while the zones agree, 1 as
        /// soon as they disagree.
        int combine_status( int pass, int zone );

        /// Puts the zones' pieces in place of the elements they replace,
        /// once every zone task has ended (the tasks read the meshes this
        /// edits). The zones are then taken in order: each one's failure is
        /// rethrown when its turn comes, leaving the zones before it
        /// appended and nothing deleted. Then every mesh, on a task of its
        /// own, gets every zone's pieces appended in zone order, its rebuilt
        /// triangles dropped (drop_rebuilt_triangles), its replaced polygons
        /// or edges deleted, then its degenerate ones; the first failure in
        /// mesh order is rethrown once every task has ended. Returns the
        /// pass status (3 without zone).
        int merge_component_results( const ModelerMeshes& meshes,
            std::vector< async::Task< ComponentResolution > >& zones );

        /// Drops the triangles appended in this pass (from index
        /// `first_new` of each surface on) whose three vertices are those
        /// of a triangle the surface keeps, or of one appended before them:
        /// the area is there once already. The kept triangle takes the
        /// dropped one's origins, and the dropped one joins `removal`.
        void drop_rebuilt_triangles( const ModelerMeshes& meshes,
            absl::Span< const index_t > first_new,
            ProblematicElements& removal );

        /// Appends every surface piece of the zone to its current surface,
        /// each new polygon inheriting the provenance of the polygons of its
        /// surface it lies on, which are added to `removal`. The pieces of a
        /// surface are taken by increasing input polygon. Throws
        /// std::out_of_range for a current surface the zone has no entry
        /// for.
        void integrate_extracted_surfaces( const ModelerMeshes& meshes,
            const ComponentResolution& resolution,
            ProblematicElements& removal );

        /// The same for the curves.
        void integrate_extracted_curves( const ModelerMeshes& meshes,
            const ComponentResolution& resolution,
            ProblematicElements& removal );

        /// The surface vertices the pieces of one zone put in one surface.
        struct ZoneSurfaceVertices
        {
            /// The surface vertex of each background vertex met so far.
            absl::flat_hash_map< index_t, index_t > by_background;
            /// The background vertex each reused surface vertex stands for.
            absl::flat_hash_map< index_t, index_t > reused;
        };

        /// Appends the piece's triangles to the surface and returns the
        /// surface's polygon count before. Each background vertex gets one
        /// surface vertex, shared through `vertices` by all pieces of one
        /// zone: the vertex of the surface it is (the nearest one when it is
        /// several), unless another background
        /// vertex of the zone already stands for that one, else a new
        /// vertex. Distinct background vertices thus never share a surface
        /// vertex, and no triangle loses a corner. A reused vertex takes the
        /// background vertex's point (they differ where the solid made one
        /// vertex of points closer than 1e-6).
        index_t append_extracted_surface( TriangulatedSurface< 3 >& surface,
            const ExtractedSurface& piece,
            ZoneSurfaceVertices& vertices );

        /// Appends the extracted curve's edges to the curve and returns the
        /// curve's edge count before. A vertex that is a vertex of the curve
        /// reuses it, taking the extracted point, unless another vertex of
        /// the piece already does; the others are created.
        index_t append_extracted_curve( EdgedCurve< 3 >& curve, const ExtractedCurve& piece );

        /// Gives the new element the concatenated provenance of the listed
        /// elements of `mesh` (entries of other meshes are ignored) and adds
        /// them to the mesh's list in `removal`.
        template < typename Element >
        void inherit_origins( const uuid& mesh,
            VariableAttribute< ElementOriginList >& origins,
            absl::Span< const Element > replaced,
            ProblematicElements::ElementLists& removal,
            index_t new_element )
        {
            for( const auto& element : replaced )
            {
                if( element.mesh_id != mesh )
                {
                    continue;
                }
                const auto inherited = origins.value( element.element );
                origins.modify_value( new_element, [&inherited]( ElementOriginList& list ) {
                    for( const auto origin : inherited )
                    {
                        list.push_back( origin );
                    }
                } );
                removal[mesh].push_back( element.element );
            }
        }

        /// Deletes the flagged polygons, recomputes every adjacency from the
        /// vertices and deletes the vertices and edge-table entries no
        /// polygon uses any more.
        void delete_surface_polygons(
            TriangulatedSurface< 3 >& surface, const std::vector< bool >& to_delete );
    } // namespace internal
} // namespace orvane
