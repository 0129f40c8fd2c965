#pragma once

#include <core_support/stage_clock.hpp>

#include <facade/mesher.hpp>

namespace orvane
{
    class BRepExplicitModeler;

    namespace internal
    {
        struct SurfaceStages;

        /// Which switches the remeshing driver gets. The usual road relaxes
        /// lines and surfaces and repairs nothing; the repaired road runs
        /// the line and surface repairs, then a surface relaxation that
        /// keeps the surfaces apart and no line relaxation, for models whose
        /// usual output has crossing surfaces.
        enum struct SurfaceRoad
        {
            usual,
            repaired
        };

        /// The whole run of Mesher::build_and_mesh on the modeler's stored
        /// surfaces (edited in place, and released once the conformal model
        /// is built), with the given surface stages of the
        /// remeshing driver. The observer, when given, is told the time of
        /// every stage as it ends: those of the explicit modeler, then
        /// "feature split" and "metric", then those of the remeshing driver.
        orvane_tamsel::MesherResult mesh_surfaces( BRepExplicitModeler& modeler,
            const orvane_tamsel::MesherOptions& options,
            const SurfaceStages& stages,
            const StageObserver& observer = {},
            SurfaceRoad road = SurfaceRoad::usual );
    } // namespace internal
} // namespace orvane
