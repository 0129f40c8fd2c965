#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

namespace orvane
{
    namespace test
    {
        /// Kinds of randomly generated scenes of crossing surfaces, each a
        /// situation met in geological models.
        enum class CrossingFamily
        {
            /// 3 to 6 square grids of 8 x 8 or 12 x 12 cells (each cell cut
            /// in two triangles), in random orientations through a common
            /// box; either exactly planar, or bent by smooth bumps that move
            /// the vertices off the plane by up to a fifth of a cell.
            random_planes,
            /// 3 to 5 grids as above whose normals lie within 1 to 5 degrees
            /// of each other, crossing at grazing angles inside the box; for
            /// some seeds one steep plane cuts through all of them.
            near_parallel_planes,
            /// A bumpy horizon of 40 x 40 cells cut by 1 to 3 dipping faults,
            /// planar or gently curved; for some seeds a fault ends inside
            /// the horizon.
            faulted_horizon,
            /// Two or three partly overlapping sheets 1e-7 to 1e-5 apart,
            /// parallel or tilted by up to 0.1 degree, or exactly coplanar;
            /// the size parameter sets the total number of input triangles.
            close_sheets
        };

        /// Short name of the family ("F1" to "F4" in reports).
        [[nodiscard]] std::string family_name( CrossingFamily family );

        /// Every family, in declaration order.
        [[nodiscard]] std::vector< CrossingFamily > crossing_families();

        struct CrossingScene
        {
            /// The family, the seed and the parameters drawn from it.
            std::string description;
            /// The region of interest to mesh (holds every surface).
            BoundingBox< 3 > box;
            /// Target edge length of the output.
            double metric{ 0.1 };
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
        };

        /// The scene of the family for the seed. The same seed gives the
        /// same scene on every machine: the generator uses its own integer
        /// random source and only exactly rounded arithmetic (no standard
        /// distribution, no transcendental function). `nb_triangles`
        /// sets the total input size of the close sheets (0 for the
        /// default, a few thousand); the other families ignore it.
        [[nodiscard]] CrossingScene crossing_scene(
            CrossingFamily family, std::uint64_t seed, index_t nb_triangles = 0 );

        /// A small random source whose output depends only on its seed.
        class SceneRandom
        {
        public:
            explicit SceneRandom( std::uint64_t seed );

            /// The next 64 random bits.
            std::uint64_t next();

            /// Uniform in [0, 1), a multiple of 2^-53.
            double uniform();

            /// Uniform in [low, high).
            double uniform( double low, double high );

            /// Uniform integer in [low, high] (a tiny modulo bias is fine
            /// here).
            std::uint64_t integer( std::uint64_t low, std::uint64_t high );

        private:
            std::uint64_t state_;
        };
    } // namespace test
} // namespace orvane
