#pragma once

#include <exception>
#include <optional>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/geometry/point.hpp>

namespace orvane
{
    namespace internal
    {
        /// Says on which mesh or component a stage failed, and near which
        /// point, so that the caller of the stage can name the input behind
        /// it. Thrown nested (std::throw_with_nested) around the stage's own
        /// exception, whose message it repeats unchanged.
        class LocatedFailure : public OpenOrvaneException
        {
        public:
            LocatedFailure( const std::exception& cause,
                const uuid& mesh,
                std::optional< Point< 3 > > point );
            LocatedFailure( const LocatedFailure& ) = default;
            ~LocatedFailure() override;

            /// The uuid of the mesh or component the stage worked on.
            uuid mesh;
            /// A point of the element that failed, or of the mesh.
            std::optional< Point< 3 > > point;
        };

        /// To be called inside a catch block: an OpenOrvaneException in
        /// flight leaves again nested in a LocatedFailure on that mesh and
        /// point (unless it is already located); any other exception leaves
        /// unchanged.
        [[noreturn]] void rethrow_located(
            const uuid& mesh, std::optional< Point< 3 > > point );
    } // namespace internal
} // namespace orvane
