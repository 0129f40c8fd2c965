#pragma once

#include <array>

#include <openorvane/basic/attribute_interpolation.hpp>
#include <openorvane/basic/attribute_manager.hpp>

namespace orvane::internal
{
    /// Gives vertex `to` the value of vertex `from` in every assignable and
    /// every interpolable attribute of the manager (the latter through an
    /// interpolation of weight 1 from `from`, which copies the value
    /// exactly). Attributes with neither property are left to the caller.
    inline void copy_vertex_attribute_values(
        AttributeManager& manager, index_t from, index_t to )
    {
        if( manager.has_assignable_attributes() )
        {
            manager.assign_attribute_value( from, to );
        }
        if( manager.has_interpolable_attributes() )
        {
            const std::array< index_t, 1 > indices{ from };
            const std::array< double, 1 > weights{ 1. };
            manager.interpolate_attribute_value(
                AttributeLinearInterpolation{ indices, weights }, to );
        }
    }
} // namespace orvane::internal
