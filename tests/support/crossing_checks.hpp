#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openorvane/basic/mapping.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>

namespace orvane
{
    namespace test
    {
        using SurfaceOutputMapping = ModelMapping< GenericMapping< uuid, uuid > >;

        /// What is wrong with a meshed model of crossing input surfaces.
        /// Pairs of distinct unique vertices whose points lie closer than
        /// 1e-6.
        index_t count_near_duplicate_vertices( const BRep& model );

        /// Pairs of surface triangles that cross or overlap once all
        /// surfaces are merged at 1e-6, plus the triangles the merge
        /// collapses.
        index_t count_crossing_triangle_pairs( const BRep& model );

        struct CrossingOutputFaults
        {
            /// Pairs of output triangles that cross or overlap once every
            /// output surface is merged at 1e-6, plus the triangles that the
            /// merge collapses.
            index_t nb_crossings{ 0 };
            /// Pairs of distinct unique vertices closer than 1e-6.
            index_t nb_near_duplicates{ 0 };
            /// Conformity faults of the model, one line each: among them an
            /// edge of a line missing from a surface it bounds or lies in, a
            /// surface border on no line, unique vertices whose component
            /// vertices part, invalid surface meshes.
            std::vector< std::string > conformity;
            /// Inputs whose mapped output surfaces do not hold their area
            /// within 1e-3 relative, one line each.
            std::vector< std::string > areas;

            [[nodiscard]] bool empty() const
            {
                return nb_crossings == 0 && nb_near_duplicates == 0 && conformity.empty()
                       && areas.empty();
            }

            /// One line per kind of fault (at most three conformity lines).
            [[nodiscard]] std::string summary() const;
        };

        [[nodiscard]] double surface_area( const SurfaceMesh< 3 >& mesh );

        /// Checks the model meshed from the inputs against them.
        [[nodiscard]] CrossingOutputFaults crossing_output_faults( const BRep& model,
            const SurfaceOutputMapping& mapping,
            const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& inputs );
    } // namespace test
} // namespace orvane
