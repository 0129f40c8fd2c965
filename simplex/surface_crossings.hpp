#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <openorvane/basic/mapping.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/model/brep.hpp>

namespace orvane
{
    namespace internal
    {
        /// Two triangles of a model's surfaces that meet where they must
        /// not: they cross, touch beyond their shared vertices, or are one
        /// triangle held twice. `first` and `second` name the surfaces (the
        /// same surface for a fold or a triangle whose vertices merged) and
        /// `point` lies on the first triangle (its centroid).
        struct SurfaceCrossing
        {
            uuid first;
            uuid second;
            Point< 3 > point;
        };

        /// The crossings between the surfaces of the model once their meshes
        /// are merged at 1e-6 (so that the copies of a shared vertex count
        /// as one vertex), decided with exact predicates: pairs of
        /// triangles that meet beyond their common vertices, triangles that
        /// two surfaces both hold, triangles the merge collapses, and
        /// points where the merge joins vertices that are not one unique
        /// vertex of the model (surfaces touching without sharing it).
        /// Listed in surface order, then triangle or vertex order; empty for
        /// a conformal model. Only reads the model.
        [[nodiscard]] std::vector< SurfaceCrossing > find_surface_crossings(
            const BRep& model );

        /// A model with, per component type, the input components each
        /// component of it comes from (the façade's result).
        using MappedModel =
            std::tuple< BRep, ModelMapping< GenericMapping< uuid, uuid > > >;

        /// The text of the failure for a non-empty list: the number of
        /// crossings and the first one's surfaces and point. A surface the
        /// mapping's "Surface" entry knows is named with the input surfaces
        /// it comes from.
        [[nodiscard]] std::string describe_surface_crossings(
            const std::vector< SurfaceCrossing >& crossings,
            const ModelMapping< GenericMapping< uuid, uuid > >& mapping = {} );

        /// What a run does when its usual output `usual` holds `crossings`:
        /// warns, releases `usual`, makes the repaired run (`run`) and returns its result when
        /// that has no crossing. Otherwise, or when the repaired run fails,
        /// throws OpenOrvaneException "[Mesher::build_and_mesh] The
        /// remeshed surfaces cross: " with the surfaces and a point of a
        /// crossing, so that a non-conformal model is never returned as a
        /// success.
        [[nodiscard]] MappedModel remesh_crossing_surfaces( MappedModel&& usual,
            const std::vector< SurfaceCrossing >& crossings,
            const std::function< MappedModel() >& run );
    } // namespace internal
} // namespace orvane
