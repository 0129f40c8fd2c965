#pragma once

#include <memory>

#include <openorvane/basic/types.hpp>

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

        struct KeptConformalModel;

        /// Lets a second run on the same surfaces (the repaired road after a
        /// usual run whose surfaces cross) start from the first run's
        /// conformal model instead of modeling it again: explicit modeling
        /// gives the same model every time, and on crossing input it is
        /// often most of a run. A run given a reuse with nothing kept keeps
        /// a copy of its conformal meshes there when they hold at most
        /// KEPT_CONFORMAL_POLYGONS polygons (the copy stays beside the
        /// remeshing: beyond that size it would add to the peak memory more
        /// than the modeling costs to make again); a run given a reuse with
        /// a kept model takes it over.
        struct ConformalReuse
        {
            static constexpr index_t KEPT_CONFORMAL_POLYGONS = 200000;

            std::shared_ptr< KeptConformalModel > kept;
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
            SurfaceRoad road = SurfaceRoad::usual,
            ConformalReuse* reuse = nullptr );
    } // namespace internal
} // namespace orvane
