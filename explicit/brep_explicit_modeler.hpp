#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <absl/types/span.h>

#include <openorvane/basic/mapping.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/model/brep.hpp>

#include <conversion/model_builder_from_meshes.hpp>
#include <core_support/stage_clock.hpp>

#include <explicit/component_resolution.hpp>

namespace orvane
{
    template < index_t dimension >
    class TriangulatedSurface;

    /// Makes a set of triangulated surfaces conformal and builds a model
    /// from them. The surfaces are stored as traced clones: every polygon
    /// of a stored surface carries in "mesh_element_origin" the indices of
    /// the polygons of the surface as it was added that it derives from,
    /// so that the element mappings of the result lead back to the input.
    ///
    /// The build works in passes: search the conflicts (elements that
    /// intersect or come within 1e-6 of each other), resolve every conflict
    /// zone in its own task, put the pieces in place of the zones' elements,
    /// delete the degenerate elements, and search again, until a search
    /// finds nothing.
    ///
    /// Each zone is resolved locally by default (`resolve_component`: the
    /// zone's elements inserted into a background solid, the conformal
    /// pieces extracted); tests may set another zone resolver.
    class BRepExplicitModeler
    {
    public:
        class Impl;

        /// Resolves one conflict zone of the current meshes, reading them
        /// only; runs on the thread pool beside the other zones of a pass.
        using ZoneResolver = std::function< internal::ComponentResolution(
            const internal::ModelerState&, const internal::ProblematicElements& ) >;

        /// Most passes a build makes before it gives up on conflicts that
        /// keep coming back.
        static constexpr index_t MAX_PASSES = 16;

        explicit BRepExplicitModeler( const BoundingBox< 3 >& box );
        BRepExplicitModeler( BRepExplicitModeler&& other ) noexcept;
        ~BRepExplicitModeler();

        /// Stores a traced clone of the surface (same uuid, adjacencies
        /// recomputed from its vertices). Throws OpenOrvaneException, storing
        /// nothing, for a surface whose uuid is already stored, with a
        /// non-finite coordinate, with a polygon that is not a triangle of
        /// three distinct vertices.
        void add_triangulated_surface( const TriangulatedSurface< 3 >& surface );

        /// The conformal model of the stored surfaces and its mappings, the
        /// element mappings keyed by input element indices. Edits the stored
        /// surfaces in place and leaves them edited, also when it throws.
        /// A zone that inserts some of its elements but fails again a
        /// polygon that failed in two earlier passes, in a larger zone each
        /// time, is left as it is and counts as inserting none; when it comes
        /// back unchanged in a later pass, it is not resolved again.
        /// When a pass inserts none of its zones' elements, conflicts remain
        /// after MAX_PASSES passes, or the model holds a surface no wider
        /// than 1e-6 (see below), the build starts over once from the
        /// surfaces as they were before the passes, the vertices of their
        /// conflicts that lie a little over 1e-6 (up to 4e-6) off another
        /// surface moved onto it, with MAX_PASSES more passes; when no such
        /// vertex is found it throws at once. A zone left as it is keeps
        /// its conflicts, whatever the other zones do, unless their pieces
        /// happen to change it: the build starts over the same way after
        /// the pass that leaves it, without waiting for the passes to
        /// fail; when no vertex is to be moved, the passes go on as they
        /// were.
        /// Throws BRepExplicitModelerRemainingException when a pass inserts
        /// none of its zones' elements or conflicts remain after MAX_PASSES
        /// passes, listing the elements in conflict that reach the model
        /// (none when the merge of vertices closer than 1e-6 collapses them
        /// all); also when the model holds a surface no wider than 1e-6
        /// (twice its area at most 1e-6 times its border length: a strip
        /// left between two lines where surfaces meet, which any remeshing
        /// flattens to nothing), listing the input polygons of such
        /// surfaces. Lets the failures of the search and of the zones
        /// through. The observer, when given, is
        /// told the time of the conflict passes ("explicit modeling") and of
        /// the model building ("model building"). With
        /// SurfaceMappings::skipped the surface element and vertex mappings
        /// (one entry per polygon and per vertex) are left empty, for a
        /// caller that keeps only the component mapping: the model is the
        /// same, except that its polygons carry no "mesh_element_origin",
        /// and the model building's peak memory much lower. The
        /// elements listed by BRepExplicitModelerRemainingException are
        /// found the same either way.
        std::pair< BRep, ModelMappings > build( const internal::StageObserver& observer = {},
            detail::SurfaceMappings surface_mappings = detail::SurfaceMappings::made );

        /// Drops the stored surfaces (and the working curves and point sets
        /// of the modeling), for a caller that is done with them once the
        /// model is built: the model holds meshes of its own. A later build
        /// works on the surfaces added after the call.
        void release_surfaces();

        /// Replaces the resolution of conflict zones.
        void set_zone_resolver( ZoneResolver resolver );

        const BoundingBox< 3 >& bounding_box() const;

        /// The stored surfaces, in the order added.
        std::vector< const TriangulatedSurface< 3 >* > surfaces() const;

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace orvane
