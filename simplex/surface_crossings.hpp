#pragma once

#include <string>
#include <tuple>
#include <vector>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/geometry/point.hpp>

namespace orvane
{
    class BRep;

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
        /// two surfaces both hold, and triangles the merge collapses. Listed
        /// in surface order, then triangle order; empty for a conformal
        /// model. Only reads the model.
        [[nodiscard]] std::vector< SurfaceCrossing > find_surface_crossings(
            const BRep& model );

        /// The text of the failure for a non-empty list: the number of
        /// crossings and the first one's surfaces and point.
        [[nodiscard]] std::string describe_surface_crossings(
            const std::vector< SurfaceCrossing >& crossings );

        /// What a run does when its usual output holds `crossings`: warns,
        /// makes the repaired run (`run`, whose result holds the model first,
        /// as std::get< 0 > gives it) and returns its result when that has
        /// no crossing. Otherwise, or when the repaired run fails, throws
        /// OpenOrvaneException "[Mesher::build_and_mesh] The remeshed
        /// surfaces cross: " with the surfaces and a point of a crossing, so
        /// that a non-conformal model is never returned as a success.
        template < typename Run >
        auto remesh_crossing_surfaces(
            const std::vector< SurfaceCrossing >& crossings, Run&& run ) -> decltype( run() )
        {
            Logger::log_warn( "[Mesher::build_and_mesh] The remeshed surfaces cross (",
                describe_surface_crossings( crossings ),
                "): remeshing again with the line and surface repairs" );
            std::vector< SurfaceCrossing > remaining;
            try
            {
                auto result = run();
                remaining = find_surface_crossings( std::get< 0 >( result ) );
                if( remaining.empty() )
                {
                    return result;
                }
            }
            catch( const OpenOrvaneException& error )
            {
                throw OpenOrvaneException{ "[Mesher::build_and_mesh] The remeshed surfaces "
                                           "cross: ",
                    describe_surface_crossings( crossings ),
                    "; the line and surface repairs failed: ", error.what() };
            }
            throw OpenOrvaneException{ "[Mesher::build_and_mesh] The remeshed surfaces cross: ",
                describe_surface_crossings( remaining ),
                ", even after the line and surface repairs" };
        }
    } // namespace internal
} // namespace orvane
