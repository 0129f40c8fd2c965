#pragma once

#include <algorithm>
#include <vector>

#include <openorvane/basic/uuid.hpp>
#include <openorvane/model/brep.hpp>

namespace orvane
{
    namespace detail
    {
        /// The keys of a map keyed by the uuids of model components of one
        /// kind, in model order (the order in which the components were
        /// added): the order in which the model-wide edits visit components.
        /// Uuids are drawn anew in every run, so their own order would make
        /// the results (link order of the new unique vertices, the component
        /// an edit picks) vary from run to run. Keys the model does not hold
        /// (or of another kind than the first key) come last, in map order,
        /// for the caller's lookup to reject.
        template < typename Map >
        std::vector< uuid > components_in_model_order( const BRep& model, const Map& map )
        {
            std::vector< uuid > ids;
            ids.reserve( map.size() );
            if( map.size() < 2 )
            {
                for( const auto& entry : map )
                {
                    ids.push_back( entry.first );
                }
                return ids;
            }
            const auto collect = [&ids, &map]( const auto& components ) {
                for( const auto& component : components )
                {
                    if( map.contains( component.id() ) )
                    {
                        ids.push_back( component.id() );
                    }
                }
            };
            const auto& first = map.begin()->first;
            if( model.has_line( first ) )
            {
                collect( model.lines() );
            }
            else if( model.has_surface( first ) )
            {
                collect( model.surfaces() );
            }
            else if( model.has_block( first ) )
            {
                collect( model.blocks() );
            }
            else if( model.has_corner( first ) )
            {
                collect( model.corners() );
            }
            if( ids.size() != map.size() )
            {
                for( const auto& entry : map )
                {
                    if( std::find( ids.begin(), ids.end(), entry.first ) == ids.end() )
                    {
                        ids.push_back( entry.first );
                    }
                }
            }
            return ids;
        }
    } // namespace detail
} // namespace orvane
